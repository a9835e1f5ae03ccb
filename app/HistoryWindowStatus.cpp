// The history window's status line: the figures of the visible range, the
// lines and files that could not be read.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <climits>

#include "app/HistoryPlot.h"
#include "app/HistoryText.h"
#include "app/HistoryWindow.h"
#include "settings/IniFile.h"

const THistoryStats &THistoryWindow::VisibleStats() const {
  const QCPRange r = VisibleRange();
  if (r.lower != ShownT0 || r.upper != ShownT1 || Data.Points().size() != ShownPoints) {
    Shown = Data.Stats(r.lower, r.upper);
    ShownT0 = r.lower;
    ShownT1 = r.upper;
    ShownPoints = Data.Points().size();
  }
  return Shown;
}

QString THistoryWindow::StatsText() const {
  if (Data.Empty() && FolderOpened && !FolderExists(WatchedFolder))
    return tr("ログフォルダ %1 はまだありません (できしだい表示します)")
        .arg(QDir::toNativeSeparators(ToQString(WatchedFolder)));
  const THistoryStats &s = VisibleStats();
  if (s.Lines == 0)
    return tr("表示範囲に記録がありません");
  // Two lines: one would not fit the window's first width. The mean comes
  // with its counting error, the spread of the lines on the second line.
  const QString spread = s.HasStdDev() ? Number(s.StdDevCpm, 1) : tr("なし (1行)");
  return tr("%n 行  平均 %1 ± %2 cpm  最小 %3 cpm (%4)  最大 %5 cpm (%6)\n"
            "標準偏差 %7  総カウント %8  平均 %9 uSv/h  積算 %10 uSv",
            nullptr, static_cast<int>(std::min<size_t>(s.Lines, INT_MAX)))
      .arg(Number(s.MeanCpm, 1), Number(s.StdErrCpm, s.StdErrCpm < 0.05 ? 3 : 1),
           Number(s.MinCpm, 1), Wall(s.MinTime), Number(s.MaxCpm, 1), Wall(s.MaxTime), spread)
      .arg(Number(s.TotalCounts, 0), Number(s.MeanDose, 3), Number(s.AccumulatedDose, 3));
}

QString THistoryWindow::UnreadableText() const {
  const int n = Data.Unreadable();
  return n > 0 ? tr("読めない行: %1").arg(n) : QString();
}

QString THistoryWindow::FailedFilesText() const {
  QStringList names;
  for (const THistoryFile &f : Data.Files())
    if (f.Failed && !f.Removed)
      names << QFileInfo(ToQString(f.Path)).fileName();
  return names.isEmpty() ? QString()
                         : tr("読めないファイル: %1").arg(names.join(QStringLiteral(", ")));
}

namespace {
QString FailureText(const THistoryFile &f) {
  switch (f.Failure) {
  case THistoryFailure::None:
  case THistoryFailure::Missing:
    return QCoreApplication::translate("THistoryWindow", "見つかりません");
  case THistoryFailure::Folder:
    return QCoreApplication::translate("THistoryWindow", "フォルダです");
  case THistoryFailure::NotAFile:
    return QCoreApplication::translate("THistoryWindow", "通常のファイルではありません");
  case THistoryFailure::LinkLoop:
    return QCoreApplication::translate("THistoryWindow", "シンボリックリンクが循環しています");
  case THistoryFailure::NoAccess:
    return QCoreApplication::translate("THistoryWindow", "読み込めません");
  case THistoryFailure::TooLarge:
    return QCoreApplication::translate("THistoryWindow", "大きすぎます");
  case THistoryFailure::Other:
    return QString::fromStdString(f.FailureDetail);
  }
  return QString();
}
} // namespace

QString THistoryWindow::FailedFilesToolTip() const {
  QStringList lines;
  for (const THistoryFile &f : Data.Files())
    if (f.Failed && !f.Removed)
      lines << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(ToQString(f.Path)),
                                            FailureText(f));
  return lines.join(QLatin1Char('\n'));
}

QString THistoryWindow::ReadoutText() const {
  return Readout->text();
}

void THistoryWindow::UpdateStatus() {
  StatsLabel->setText(StatsText());
  UnreadableLabel->setText(UnreadableText());
  UnreadableLabel->setVisible(!UnreadableLabel->text().isEmpty());
  FailedLabel->setText(FailedFilesText());
  FailedLabel->setToolTip(FailedFilesToolTip());
  FailedLabel->setVisible(!FailedLabel->text().isEmpty());
}
