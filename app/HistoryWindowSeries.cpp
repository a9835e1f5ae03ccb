// The history window's series: the files it reads (the log folder, followed
// as it grows, and files added), each in its series, and the list where
// they are shown, hidden and removed.
#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "app/HistoryPlot.h"
#include "app/HistoryWindow.h"
#include "settings/IniFile.h"

void THistoryWindow::OpenFolder(const std::string &folder) {
  if (!FolderOpened) {
    TSeries pc;
    pc.Name = tr("このPCのログ");
    pc.Pc = true;
    pc.Colour = QColor(20, 80, 200);
    SeriesSet.insert(SeriesSet.begin(), pc);
    for (int &s : SourceSeries)
      ++s;
    UpdateSeriesView();
  }
  WatchedFolder = folder;
  FolderOpened = true;
  FolderLoading = true;
  AddFiles(DailyFiles(folder));
}

void THistoryWindow::AddFiles(const std::vector<std::string> &paths) {
  std::vector<std::string> fresh;
  for (const std::string &p : paths)
    if (!Data.FindFile(p) && std::find(fresh.begin(), fresh.end(), p) == fresh.end())
      fresh.push_back(p);
  Progress->setRange(0, std::max<int>(1, static_cast<int>(fresh.size())));
  Progress->setValue(0);
  Progress->setVisible(true);
  Loader.Load(std::move(fresh));
}

void THistoryWindow::AddLoadedFiles(std::vector<THistoryFile> files) {
  const bool wasEmpty = Data.Empty();
  Data.AddFiles(std::move(files));
  SyncSeries();
  Progress->setVisible(Loader.Busy());
  if (wasEmpty && !Data.Empty()) {
    ShowAll();
    ViewSteps.Reset({VisibleRange().lower, VisibleRange().upper});
  } else
    Redraw();
  UpdateStatus();
  if (FolderLoading && !Loader.Busy()) {
    FolderLoading = false;
    FollowFolder();
  }
}

void THistoryWindow::FollowFolder() {
  Watcher = std::make_unique<THistoryWatcher>(Data, WatchedFolder);
  // A view that reaches the newest line follows the new lines; the first
  // lines of an empty folder are shown whole.
  Watcher->OnChanged = [this, last = Data.LastTime(), empty = Data.Empty()](size_t added) mutable {
    SyncSeries();
    if (added == 0) {
      UpdateStatus(); // the folder may have appeared
      return;
    }
    const QCPRange r = VisibleRange();
    if (empty) {
      ShowAll();
      ViewSteps.Reset({VisibleRange().lower, VisibleRange().upper});
    } else if (r.upper >= last && Data.LastTime() > last) {
      const double shift = Data.LastTime() - last;
      Following = true;
      SetRange(r.lower + shift, r.upper + shift);
      Following = false;
    } else {
      Redraw();
    }
    last = Data.LastTime();
    empty = Data.Empty();
    UpdateStatus();
  };
  Watcher->Start();
}

namespace {
// yyyymmdd.csv, as the logger names its daily files.
bool DailyName(const QString &name) {
  if (name.size() != 12 || !name.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
    return false;
  for (int i = 0; i < 8; ++i)
    if (!name[i].isDigit())
      return false;
  return true;
}
} // namespace

void THistoryWindow::SyncSeries() {
  // Files read since: the daily files of a folder are one series (those of
  // the log folder the PC's logs), any other file a series of its own (a
  // file written anew stays in its).
  static const QColor colours[] = {QColor(0, 140, 60), QColor(150, 60, 170), QColor(170, 100, 0),
                                   QColor(0, 130, 150), QColor(200, 40, 90)};
  const std::vector<THistoryFile> &files = Data.Files();
  if (SourceSeries.size() >= files.size())
    return;
  const QString logFolder =
      FolderOpened ? QFileInfo(ToQString(WatchedFolder.empty() ? std::string(".") : WatchedFolder))
                         .absoluteFilePath()
                   : QString();
  bool changed = false;
  for (size_t source = SourceSeries.size(); source < files.size(); ++source) {
    const QFileInfo info(ToQString(files[source].Path));
    const bool daily = DailyName(info.fileName());
    // A folder of daily files is named by the folder, a file by the file.
    const QString key = daily ? info.absolutePath() : info.absoluteFilePath();
    int series = -1;
    if (daily && FolderOpened && key == logFolder)
      series = 0;
    for (size_t i = 0; series < 0 && i < SeriesSet.size(); ++i)
      if (!SeriesSet[i].Pc && !SeriesSet[i].Removed && SeriesSet[i].Daily == daily &&
          ToQString(SeriesSet[i].Path) == key)
        series = static_cast<int>(i);
    if (series < 0) {
      TSeries added;
      added.Daily = daily;
      added.Name = daily ? QDir(key).dirName() + QLatin1Char('/') : info.fileName();
      added.Path = FromQString(key);
      int extra = 0;
      for (const TSeries &s : SeriesSet)
        extra += s.Pc ? 0 : 1;
      added.Colour = colours[extra % std::size(colours)];
      SeriesSet.push_back(added);
      series = static_cast<int>(SeriesSet.size() - 1);
      changed = true;
    }
    SourceSeries.push_back(series);
    Data.SetHidden(static_cast<uint32_t>(source), !SeriesSet[static_cast<size_t>(series)].Shown);
  }
  if (changed)
    UpdateSeriesView();
}

void THistoryWindow::UpdateSeriesView() {
  const QSignalBlocker blocker(SeriesView);
  const int current = SeriesView->currentRow();
  SeriesView->clear();
  int count = 0;
  for (size_t i = 0; i < SeriesSet.size(); ++i) {
    const TSeries &s = SeriesSet[i];
    if (s.Removed)
      continue;
    ++count;
    QPixmap swatch(12, 12);
    swatch.fill(s.Colour);
    auto *item = new QListWidgetItem(QIcon(swatch), s.Name, SeriesView);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(s.Shown ? Qt::Checked : Qt::Unchecked);
    item->setData(Qt::UserRole, static_cast<int>(i));
    item->setToolTip(s.Pc ? QDir::toNativeSeparators(ToQString(WatchedFolder))
                          : QDir::toNativeSeparators(ToQString(s.Path)));
  }
  SeriesView->setCurrentRow(std::min(current, SeriesView->count() - 1));
  QListWidgetItem *item = SeriesView->currentItem();
  RemoveButton->setEnabled(item &&
                           !SeriesSet[static_cast<size_t>(item->data(Qt::UserRole).toInt())].Pc);
  SeriesPanel->setVisible(count > 1);
}

int THistoryWindow::ShownSeries() const {
  int n = 0;
  for (const TSeries &s : SeriesSet)
    n += !s.Removed && s.Shown ? 1 : 0;
  return n;
}

void THistoryWindow::ShowSeries(size_t index, bool shown) {
  TSeries &s = SeriesSet.at(index);
  if (s.Removed)
    return;
  s.Shown = shown;
  for (size_t source = 0; source < SourceSeries.size(); ++source)
    if (SourceSeries[source] == static_cast<int>(index))
      Data.SetHidden(static_cast<uint32_t>(source), !shown);
  UpdateSeriesView();
  Redraw();
}

void THistoryWindow::RemoveSeries(size_t index) {
  TSeries &s = SeriesSet.at(index);
  if (s.Pc || s.Removed)
    return;
  s.Removed = true;
  for (size_t source = 0; source < SourceSeries.size(); ++source)
    if (SourceSeries[source] == static_cast<int>(index))
      Data.RemoveFile(static_cast<uint32_t>(source));
  if (s.Graph) {
    Plot->removeGraph(s.Graph);
    s.Graph = nullptr;
  }
  UpdateSeriesView();
  Redraw();
}
