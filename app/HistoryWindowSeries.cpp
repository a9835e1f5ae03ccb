// The history window's series: the files it reads (its folders, followed as
// they grow, and files added), each in its series, and the list where they
// are shown, hidden and removed.
#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QStatusBar>
#include <algorithm>

#include "app/HistoryPlot.h"
#include "app/HistoryWindow.h"
#include "history/HistorySettings.h"
#include "settings/IniFile.h"

namespace {
// Each series keeps the colour of its place: the first blue, then these.
const QColor Palette[] = {QColor(20, 80, 200), QColor(0, 140, 60),  QColor(150, 60, 170),
                          QColor(170, 100, 0), QColor(0, 130, 150), QColor(200, 40, 90)};
} // namespace

const THistoryStore &THistoryWindow::Store(size_t series) const {
  static const THistoryStore none;
  return series < Set.Size() ? Set[series].Store : none;
}

void THistoryWindow::OpenFolder(const std::string &folder) {
  const size_t series = Set.FolderSeries(folder, true);
  if (Watchers.empty() && WatchedFolder.empty())
    WatchedFolder = folder.empty() ? std::string(".") : folder;
  SyncSeries();
  std::vector<std::string> fresh;
  for (const std::string &p : DailyFiles(folder))
    if (!Set.Contains(p))
      fresh.push_back(p);
  Progress->setRange(0, std::max<int>(1, static_cast<int>(fresh.size())));
  Progress->setValue(0);
  Progress->setVisible(true);
  FilesToRead += fresh.size();
  Batches.push_back(series);
  Loader.Load(std::move(fresh));
  UpdateStatus();
}

void THistoryWindow::OpenFolders(const std::vector<std::string> &folders) {
  if (folders.empty() && !FileExists(SettingsFilePath())) {
    // Nothing to open: the window says so instead of showing the folder
    // the program happens to run in.
    NoSettings = true;
    UpdateStatus();
    return;
  }
  if (folders.empty())
    OpenFolder(SettingsLogFolder());
  for (const std::string &folder : folders)
    OpenFolder(folder);
}

void THistoryWindow::AddFiles(const std::vector<std::string> &paths) {
  std::vector<std::string> fresh;
  for (const std::string &p : paths)
    if (!Set.Contains(p) && std::find(fresh.begin(), fresh.end(), p) == fresh.end())
      fresh.push_back(p);
  Progress->setRange(0, std::max<int>(1, static_cast<int>(fresh.size())));
  Progress->setValue(0);
  Progress->setVisible(true);
  FilesToRead += fresh.size();
  Batches.push_back(std::nullopt);
  Loader.Load(std::move(fresh));
  UpdateStatus();
}

void THistoryWindow::AddLoadedFiles(std::vector<THistoryFile> files) {
  TakeLoaded(std::move(files), std::nullopt);
}

void THistoryWindow::TakeLoaded(std::vector<THistoryFile> files, std::optional<size_t> folder) {
  const bool wasEmpty = Set.Empty();
  Set.AddFiles(std::move(files));
  SyncSeries();
  if (!Loader.Busy()) {
    // The bar gone, the figures have its room at once.
    Progress->setVisible(false);
    QCoreApplication::sendPostedEvents(StatusBar, QEvent::LayoutRequest);
  }
  NoteExtent();
  if (wasEmpty && !Set.Empty()) {
    ShowAll();
    ViewSteps.Reset({VisibleRange().lower, VisibleRange().upper});
  } else
    Redraw();
  UpdateStatus();
  if (folder)
    FollowFolder(*folder);
}

void THistoryWindow::FollowFolder(size_t series) {
  const THistorySeries &s = Set[series];
  auto watcher = std::make_unique<THistoryWatcher>(Set[series].Store, s.Path);
  watcher->OnChanged = [this](size_t added) { NewLines(added); };
  THistoryWatcher &started = *watcher;
  Watchers.push_back(std::move(watcher));
  started.Start();
}

void THistoryWindow::NoteExtent() {
  ExtentEmpty = Set.Empty();
  ExtentLast = Set.LastTime();
}

void THistoryWindow::NewLines(size_t added) {
  SyncSeries();
  if (added == 0) {
    UpdateStatus(); // the folder may have appeared
    return;
  }
  // A view that reaches the newest line follows the new lines as far as
  // they go past its end; lines that land inside it only fill it in. The
  // first lines of an empty folder are shown whole.
  const bool wasEmpty = ExtentEmpty;
  const double last = ExtentLast;
  NoteExtent();
  const QCPRange r = VisibleRange();
  if (wasEmpty && !Set.Empty()) {
    ShowAll();
    ViewSteps.Reset({VisibleRange().lower, VisibleRange().upper});
  } else if (!wasEmpty && r.upper >= last && Set.LastTime() > r.upper) {
    const double shift = Set.LastTime() - r.upper;
    Following = true;
    SetRange(r.lower + shift, r.upper + shift);
    Following = false;
  } else {
    Redraw();
  }
  UpdateStatus();
}

void THistoryWindow::SyncSeries() {
  bool changed = false;
  for (size_t i = SeriesSet.size(); i < Set.Size(); ++i) {
    TSeries s;
    s.Name = QString::fromStdString(Set[i].Name);
    s.Colour = Palette[Set[i].Place % std::size(Palette)];
    SeriesSet.push_back(s);
    changed = true;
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
    const THistorySeries &series = Set[i];
    if (series.Removed)
      continue;
    ++count;
    QPixmap swatch(12, 12);
    swatch.fill(SeriesSet[i].Colour);
    auto *item = new QListWidgetItem(QIcon(swatch), SeriesSet[i].Name, SeriesView);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(series.Shown ? Qt::Checked : Qt::Unchecked);
    item->setData(Qt::UserRole, static_cast<int>(i));
    item->setToolTip(QDir::toNativeSeparators(ToQString(series.Daily ? series.Key : series.Path)));
  }
  SeriesView->setCurrentRow(std::min(current, SeriesView->count() - 1));
  QListWidgetItem *item = SeriesView->currentItem();
  RemoveButton->setEnabled(item &&
                           !Set[static_cast<size_t>(item->data(Qt::UserRole).toInt())].Followed);
  SeriesPanel->setVisible(count > 1);
}

int THistoryWindow::ShownSeries() const {
  return static_cast<int>(Set.Shown().size());
}

void THistoryWindow::ShowSeries(size_t index, bool shown) {
  if (index >= Set.Size() || Set[index].Removed)
    return;
  Set.SetShown(index, shown);
  UpdateSeriesView();
  NoteExtent();
  Redraw();
}

void THistoryWindow::RemoveSeries(size_t index) {
  if (index >= Set.Size() || !Set.Remove(index))
    return;
  TSeries &s = SeriesSet.at(index);
  for (QCPGraph **g : {&s.Graph, &s.Smooth, &s.SigmaLow, &s.SigmaHigh})
    if (*g) {
      Plot->removeGraph(*g);
      *g = nullptr;
    }
  UpdateSeriesView();
  NoteExtent();
  Redraw();
}
