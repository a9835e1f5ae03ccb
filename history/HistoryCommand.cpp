/*
 * Runs the history command without a window: it turns the command line into a time range and a
 * list of folders, loads each folder as a series into one THistorySet, and then prints a summary
 * table or writes an export. Range and folders are checked before anything goes to out, so a run
 * refused for either leaves out empty. Messages go to err, translated in the HistoryCommand
 * context. The exit status is UsageExitStatus for a bad request, 1 for a missing folder or a
 * failed export, and 0 otherwise.
 */
#include "history/HistoryCommand.h"

#include <QCoreApplication>
#include <QString>
#include <cmath>
#include <iostream>
#include <limits>
#include <optional>
#include <tuple>

#include "history/HistoryLoader.h"
#include "history/HistorySeries.h"
#include "history/HistorySettings.h"
#include "history/TypedRange.h"
#include "settings/IniFile.h"

// The nine columns stand in the order in which SummaryLine joins its fields; change both together.
const char *const HistorySummaryHeader =
    "folder\tlines\tcounts\tmean_cpm\tstderr_cpm\tmin_cpm\tmax_cpm\tmean_usv_h\tdose_usv";

namespace {

std::string Tr(const char *text) {
  return QCoreApplication::translate("HistoryCommand", text).toStdString();
}

std::string Arg(const char *text, const std::string &value) {
  return QCoreApplication::translate("HistoryCommand", text)
      .arg(QString::fromStdString(value))
      .toStdString();
}

// Both values go in with one arg call, so a "%2" inside the first value is not taken for the
// second placeholder.
std::string Arg(const char *text, const std::string &one, const std::string &two) {
  return QCoreApplication::translate("HistoryCommand", text)
      .arg(QString::fromStdString(one), QString::fromStdString(two))
      .toStdString();
}

int Usage(std::ostream &err, const std::string &what) {
  err << "ostrelle: " << what << "\n" << UsageText() << "\n";
  return UsageExitStatus;
}

// One series' line of --summary: the status line's figures.
std::string SummaryLine(const THistorySeries &series, const THistoryStats &stats) {
  const THistoryFigures f = FormatFigures(stats);
  const bool any = stats.Lines > 0;
  // With no lines in the range, the means, error and extremes are left blank, while lines, counts
  // and dose are still printed. The tabs stay, so every row keeps nine columns.
  auto field = [any](const std::string &text) { return any ? text : std::string(); };
  return (series.Path.empty() ? std::string(".") : series.Path) + "\t" + f.Lines + "\t" + f.Counts +
         "\t" + field(f.MeanCpm) + "\t" + field(f.StdErrCpm) + "\t" + field(f.MinCpm) + "\t" +
         field(f.MaxCpm) + "\t" + field(f.MeanDose) + "\t" + f.Dose;
}

} // namespace

int RunHistoryCommand(const TCommandLine &line, std::ostream &out, std::ostream &err) {
  // The range, as the window's range field reads its two ends.
  double t0 = -std::numeric_limits<double>::infinity();
  double t1 = std::numeric_limits<double>::infinity();
  // The tuples hold pointers, so a parsed value lands in t0 or t1 itself; an option left empty
  // keeps its infinity, an open end.
  for (auto [text, option, end, time] : {std::tuple{&line.HistoryFrom, "--from", false, &t0},
                                         std::tuple{&line.HistoryTo, "--to", true, &t1}}) {
    if (text->empty())
      continue;
    const std::optional<double> value = ParseTypedTime(*text, end);
    if (!value)
      return Usage(err, Arg(QT_TRANSLATE_NOOP("HistoryCommand",
                                              "日時を読めません (YYYY/MM/DD hh:mm): %1 %2"),
                            option, *text));
    *time = *value;
  }
  // Equal ends are refused too. An open end passes against any finite one.
  if (!(t1 > t0))
    return Usage(err, Tr(QT_TRANSLATE_NOOP("HistoryCommand", "--to が --from より前です")));

  // The folders, or the settings file's log folder, each a series.
  std::vector<std::string> folders = line.HistoryFolders;
  if (folders.empty()) {
    if (!FileExists(SettingsFilePath()))
      return Usage(err,
                   Tr(QT_TRANSLATE_NOOP(
                       "HistoryCommand",
                       "フォルダの指定がなく、設定ファイルもありません (--history フォルダ)")));
    folders.push_back(SettingsLogFolder());
  }
  THistorySet set;
  for (const std::string &folder : folders) {
    // One missing folder ends the whole run, even if earlier folders were already read.
    if (!FolderExists(folder)) {
      err << "ostrelle: "
          << Arg(QT_TRANSLATE_NOOP("HistoryCommand", "フォルダがありません: %1"),
                 folder.empty() ? std::string(".") : folder)
          << "\n";
      return 1;
    }
    set.FolderSeries(folder, true);
    set.AddFiles(ReadHistoryFiles(DailyFiles(folder), nullptr));
  }
  // What the window's status bar warns of.
  for (const auto &[path, count] : set.UnreadableFiles())
    err << "ostrelle: "
        << Arg(QT_TRANSLATE_NOOP("HistoryCommand", "読めない行 %1: "), std::to_string(count))
        << path << "\n";
  // Failed files, like unreadable lines, are only reported: the run goes on and can still return
  // 0.
  for (const THistoryFile *f : set.FailedFiles())
    err << "ostrelle: " << Tr(QT_TRANSLATE_NOOP("HistoryCommand", "読めないファイル: ")) << f->Path
        << "\n";

  // The summary takes precedence: when it is asked for, HistoryExport is not looked at.
  if (line.HistorySummary) {
    out << HistorySummaryHeader << "\n";
    for (size_t i : set.Shown())
      out << SummaryLine(set[i], set[i].Store.Stats(t0, t1)) << "\n";
    out.flush();
    return 0;
  }
  try {
    set.Export(t0, t1, line.HistoryExport);
  } catch (const THistoryWriteError &e) {
    err << "ostrelle: "
        << Arg(e.Created ? QT_TRANSLATE_NOOP("HistoryCommand", "ファイル \"%1\" に書き込めません")
                         : QT_TRANSLATE_NOOP("HistoryCommand", "ファイル \"%1\" を作成できません"),
               e.Path)
        << "\n";
    return 1;
  }
  return 0;
}

int RunHistoryCommand(const TCommandLine &line) {
  return RunHistoryCommand(line, std::cout, std::cerr);
}
