/*
 * Turns a change in the log backlog's holding state into the text shown to the user.
 * DescribeHoldChange takes one of two paths: when holding ends it reports the lines written and
 * any dropped; when it starts it joins the path, the reason and the advice, the last two chosen
 * from the same problem code by separate switches. The strings are looked up under the "TMonitor"
 * context, though these are free functions, so a changed context or source text loses its
 * translation. Nothing here keeps state.
 */
#include "monitor/HoldNotice.h"

#include <QCoreApplication>
#include <QDir>

#include "measure/LogBacklog.h"
#include "settings/IniFile.h"

QString WriteProblemText(TWriteProblem problem, int systemError) {
  switch (problem) {
  case TWriteProblem::NoSpace:
    return QCoreApplication::translate("TMonitor", "ディスクに空きがありません");
  case TWriteProblem::NotPermitted:
    return QCoreApplication::translate("TMonitor", "書き込む権限がありません");
  case TWriteProblem::ReadOnly:
    return QCoreApplication::translate("TMonitor", "読み取り専用の場所です");
  case TWriteProblem::FolderInTheWay:
    return QCoreApplication::translate("TMonitor", "同じ名前のフォルダがあります");
  case TWriteProblem::NoFolder:
    return QCoreApplication::translate("TMonitor", "フォルダがありません");
  case TWriteProblem::TooLarge:
    return QCoreApplication::translate("TMonitor", "ファイルが大きすぎます");
  case TWriteProblem::Other:
    break;
  }
  // Reached for Other and for a value that no case lists. Only this text carries systemError: 5
  // gives "システムエラー 5".
  return QCoreApplication::translate("TMonitor", "システムエラー %1").arg(systemError);
}

namespace {
// What the user can do about it: mend the place, or log elsewhere.
QString HoldAdvice(TWriteProblem problem) {
  switch (problem) {
  case TWriteProblem::NoSpace:
    return QCoreApplication::translate("TMonitor",
                                       "空きを作るか、[Logging] Folder を変えてください");
  case TWriteProblem::FolderInTheWay:
    return QCoreApplication::translate("TMonitor",
                                       "それを移すか、[Logging] Folder を変えてください");
  case TWriteProblem::NoFolder:
    return QCoreApplication::translate("TMonitor", "作るか、[Logging] Folder を変えてください");
  case TWriteProblem::NotPermitted:
  case TWriteProblem::ReadOnly:
  case TWriteProblem::TooLarge:
  case TWriteProblem::Other:
    break;
  }
  return QCoreApplication::translate("TMonitor", "権限を直すか、[Logging] Folder を変えてください");
}
} // namespace

THoldNotice DescribeHoldChange(const THoldChange &change, size_t waiting) {
  THoldNotice notice;
  // On this path Why, Path and Advice stay empty; only Caption and Text may be relied on.
  if (!change.Holding) {
    notice.Caption = QCoreApplication::translate("TMonitor", "ログ保存再開");
    notice.Text =
        QCoreApplication::translate("TMonitor", "保留していた %n 行をログファイルに書き込みました",
                                    nullptr, static_cast<int>(change.Written));
    if (change.Dropped != 0)
      notice.Text +=
          QLatin1Char(' ') +
          QCoreApplication::translate("TMonitor", "(保留しきれなかった古い %n 行は失われました)",
                                      nullptr, static_cast<int>(change.Dropped));
    return notice;
  }
  notice.Caption = QCoreApplication::translate("TMonitor", "ログ保存エラー");
  notice.Why = WriteProblemText(change.Problem, change.SystemError);
  notice.Path = QDir::toNativeSeparators(ToQString(change.Path));
  notice.Advice = HoldAdvice(change.Problem);
  // Path and Why go in through one arg call, which replaces both places in a single pass. With
  // chained calls, a "%2" inside a file name would be taken for a placeholder.
  notice.Text =
      QCoreApplication::translate("TMonitor", "ログファイルに書き込めません: %1: %2")
          .arg(notice.Path, notice.Why) +
      QLatin1Char('\n') +
      QCoreApplication::translate("TMonitor",
                                  "書き込めるようになるまで行を保留します (%n 行が待っています)",
                                  nullptr, static_cast<int>(waiting)) +
      QLatin1Char('\n') +
      QCoreApplication::translate("TMonitor", "%1 (Folder を変えたら接続し直してください)")
          .arg(notice.Advice);
  return notice;
}
