// The history window's status line: the figures of the visible range, the
// lines and files that could not be read.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <climits>

#include "app/HistoryPlot.h"
#include "app/HistoryText.h"
#include "app/HistoryWindow.h"
#include "history/TypedRange.h"
#include "settings/IniFile.h"

// Builds the status texts afresh from the current series set on each call and puts them on the
// window's labels. UpdateStatus drives it: it fills the labels, hides those whose text is empty,
// then lets UpdateBlank switch the plot between its axes and a notice. An empty string is the
// signal throughout that there is nothing to say. The figures go through VisibleStats, which keeps
// each series' last result in ShownStats, so asking again for the same range costs no new pass
// over the store.
const THistoryStats &THistoryWindow::VisibleStats(size_t series) const {
  const QCPRange r = VisibleRange();
  // One slot for each series, at the same index as in Set. The index must be below Set.Size(), or
  // at() throws.
  if (ShownStats.size() < Set.Size())
    ShownStats.resize(Set.Size());
  TShownStats &shown = ShownStats.at(series);
  const THistoryStore &store = Set[series].Store;
  // The point count stands in for the store's contents: figures are computed again when either end
  // of the range moves or the number of points differs.
  if (r.lower != shown.T0 || r.upper != shown.T1 || store.Points().size() != shown.Points) {
    shown.Stats = store.Stats(r.lower, r.upper);
    shown.T0 = r.lower;
    shown.T1 = r.upper;
    shown.Points = store.Points().size();
  }
  return shown.Stats;
}

namespace {
// The plural forms of tr() take an int. A count of 3,000,000,000 becomes 2147483647 here instead
// of a negative number.
int Count(size_t lines) {
  return static_cast<int>(std::min<size_t>(lines, INT_MAX));
}
} // namespace

QString THistoryWindow::LoadingText() const {
  if (!Loading())
    return QString();
  return tr("%n 個のファイルを読み込み中…", nullptr, Count(FilesToRead));
}

// The order of the tests decides which reason is given. Loading comes before the folder and "no
// readable lines" tests, since files still being read would otherwise be reported as having no
// lines.
QString THistoryWindow::EmptyText() const {
  for (size_t i = 0; i < Set.Size(); ++i)
    if (!Set[i].Removed && !Set[i].Store.Empty())
      return QString(); // there are lines, if hidden
  if (Loading())
    return LoadingText();
  if (NoSettings)
    return tr("フォルダの指定も設定ファイルもありません\n"
              "ファイルを追加… で読み込むか、ostrelle --history フォルダ で開いてください");
  // WatchedFolder is the first folder opened, so with several folders the message names that one.
  if (!WatchedFolder.empty()) {
    const QString folder = QDir::toNativeSeparators(ToQString(WatchedFolder));
    if (!FolderExists(WatchedFolder))
      return tr("ログフォルダ %1 はまだありません (できしだい表示します)").arg(folder);
    if (DailyFiles(WatchedFolder).empty())
      return tr("フォルダ %1 に日ごとのログ (yyyymmdd.csv) がありません\n"
                "(ログが書かれしだい表示します)")
          .arg(folder);
  }
  if (Set.Size() == 0)
    return tr("ファイルがありません: ファイルを追加… で読み込みます");
  return tr("読める行がありません");
}

QString THistoryWindow::StatsText() const {
  const std::vector<size_t> shown = Set.Shown();
  if (const QString empty = EmptyText(); !empty.isEmpty())
    return empty;
  if (shown.empty())
    return tr("表示する系列がありません");
  // The sum only tells whether any shown series has lines in the range. If none has, one message
  // replaces the separate rows.
  size_t lines = 0;
  for (size_t i : shown)
    lines += VisibleStats(i).Lines;
  if (lines == 0)
    return tr("表示範囲に記録がありません");
  if (shown.size() == 1) {
    // Two lines: one would not fit the window's first width. The mean comes
    // with its counting error, the spread of the lines on the second line.
    const THistoryStats &s = VisibleStats(shown[0]);
    const THistoryFigures f = FormatFigures(s);
    const QString spread = s.HasStdDev() ? QString::fromStdString(f.StdDevCpm) : tr("なし (1行)");
    auto q = [](const std::string &text) { return QString::fromStdString(text); };
    // Ten values need two calls, as one multi-string arg() takes at most nine. The first fills %1
    // to %7, the second the lowest left, %8 to %10; tr() itself fills %n.
    return tr("%n 行  平均 %1 ± %2 cpm  最小 %3 cpm (%4)  最大 %5 cpm (%6)\n"
              "標準偏差 %7  総カウント %8  平均 %9 uSv/h  積算 %10 uSv",
              nullptr, Count(s.Lines))
        .arg(q(f.MeanCpm), q(f.StdErrCpm), q(f.MinCpm), q(f.MinTime), q(f.MaxCpm), q(f.MaxTime),
             spread)
        .arg(q(f.Counts), q(f.MeanDose), q(f.Dose));
  }
  // Several: one line for each, its own figures (never two counters'
  // counts or doses added together).
  QStringList rows;
  for (size_t i : shown) {
    const THistoryStats &s = VisibleStats(i);
    const QString name = SeriesSet.at(i).Name;
    if (s.Lines == 0) {
      rows << tr("%1: 表示範囲に記録がありません").arg(name);
      continue;
    }
    const THistoryFigures f = FormatFigures(s);
    auto q = [](const std::string &text) { return QString::fromStdString(text); };
    // The name goes in with the figures in a single arg() call, so a name that contains "%2" is
    // not taken for a placeholder.
    rows << tr("%1: %n 行  平均 %2 ± %3 cpm  最小 %4  最大 %5 cpm  総カウント %6  平均 %7 uSv/h  "
               "積算 %8 uSv",
               nullptr, Count(s.Lines))
                .arg(name, q(f.MeanCpm), q(f.StdErrCpm), q(f.MinCpm), q(f.MaxCpm), q(f.Counts),
                     q(f.MeanDose), q(f.Dose));
  }
  return rows.join(QLatin1Char('\n'));
}

QString THistoryWindow::UnreadableText() const {
  const int n = Set.Unreadable();
  return n > 0 ? tr("読めない行: %1").arg(n) : QString();
}

QString THistoryWindow::UnreadableToolTip() const {
  QStringList lines;
  for (const auto &[path, count] : Set.UnreadableFiles())
    lines << tr("%1: %n 行", nullptr, count).arg(QDir::toNativeSeparators(ToQString(path)));
  return lines.join(QLatin1Char('\n'));
}

QString THistoryWindow::FailedFilesText() const {
  QStringList names;
  for (const THistoryFile *f : Set.FailedFiles())
    names << QFileInfo(ToQString(f->Path)).fileName();
  return names.isEmpty() ? QString()
                         : tr("読めないファイル: %1").arg(names.join(QStringLiteral(", ")));
}

namespace {
// A free function has no tr() of its own, so the window's translation context is named. A failure
// of kind Other brings its own detail text, which is shown untranslated.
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
  for (const THistoryFile *f : Set.FailedFiles())
    lines << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(ToQString(f->Path)),
                                          FailureText(*f));
  return lines.join(QLatin1Char('\n'));
}

QString THistoryWindow::ReadoutText() const {
  return Readout->text();
}

void THistoryWindow::UpdateStatus() {
  StatsLabel->setText(StatsText());
  StatsLabel->setToolTip(StatsLabel->text()); // whole, where a narrow window cuts it
  UnreadableLabel->setText(UnreadableText());
  UnreadableLabel->setToolTip(UnreadableToolTip());
  UnreadableLabel->setVisible(!UnreadableLabel->text().isEmpty());
  FailedLabel->setText(FailedFilesText());
  FailedLabel->setToolTip(FailedFilesToolTip());
  FailedLabel->setVisible(!FailedLabel->text().isEmpty());
  // isHidden() tells the label's own setting. isVisible() would also be false while a parent is
  // hidden, so it could not tell whether the row has something to show.
  NoticeRow->setVisible(!UnreadableLabel->isHidden() || !FailedLabel->isHidden());
  if (const QString loading = LoadingText(); !loading.isEmpty()) {
    Progress->setFormat(loading + QStringLiteral("  %p%"));
    // Measured with the widest percentage, so the bar keeps its width as %p goes from 0% to 100%.
    Progress->setFixedWidth(Progress->fontMetrics().horizontalAdvance(loading + "  100%") + 24);
  }
  if (UpdateBlank())
    Plot->replot(QCustomPlot::rpQueuedReplot);
}

// Returns true if the blank state or the notice's text changed, which tells UpdateStatus to
// replot.
bool THistoryWindow::UpdateBlank() {
  // Nothing to draw: no axis labels for a range of no lines, and why on the
  // plot; the range field waits for lines.
  const QString empty = EmptyText();
  const bool blank = !empty.isEmpty();
  // While blank, a new reason must still get through, as when loading ends and the folder turns
  // out to have no daily files. While not blank, the text does not matter.
  if (blank == Blank && (!blank || Notice->text() == empty))
    return false;
  {
    Blank = blank;
    for (QCPAxis *axis : {Plot->xAxis, Plot->yAxis, Plot->yAxis2})
      axis->setTickLabels(!blank);
    Notice->setText(empty);
    Notice->setVisible(blank);
    RangeEdit->setEnabled(!blank);
    if (blank)
      RangeEdit->clear();
    else
      RangeEdit->setText(
          QString::fromStdString(FormatTypedRange({VisibleRange().lower, VisibleRange().upper})));
  }
  Plot->Relayout();
  return true;
}
