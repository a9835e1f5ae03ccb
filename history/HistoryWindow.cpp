/*
 * Shows the history as a plot of cpm and dose rate, with statistics of the visible range below it.
 * Paths from a folder, the file dialog or a drop go through AddFiles to Loader, and AddLoadedFiles
 * puts the results into Data; once the folder's files are in, a THistoryWatcher reports what is
 * appended. Buttons and range selections go through SetRange and Redraw, while panning and zooming
 * replot directly; either way beforeReplot calls PrepareSeries, which fits the curves and the
 * vertical axes to the view. Export and statistics work on the stored lines, not on the thinned
 * curves.
 */
#include "history/HistoryWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QStatusBar>
#include <QTimeZone>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "app/IniFile.h"
#include "app/MessageBox.h"
#include "history/HistoryPlot.h"

namespace {

const char *const Section = "History";

QString Wall(double seconds) {
  return QString::fromStdString(FormatWallClock(seconds));
}

// Fixed notation, so that large or tiny values do not switch to an exponent.
QString Number(double value, int decimals) {
  return QString::number(value, 'f', decimals);
}

bool IsCsv(const QString &path) {
  return path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
}

// Both the drag and the drop handler use this filter, so a drag is accepted exactly when the drop
// would have a file to add. Other items in a mixed drag are passed over.
std::vector<std::string> LocalCsvFiles(const QMimeData *mime) {
  std::vector<std::string> paths;
  if (!mime || !mime->hasUrls())
    return paths;
  for (const QUrl &url : mime->urls())
    if (url.isLocalFile() && IsCsv(url.toLocalFile()))
      paths.push_back(FromQString(url.toLocalFile()));
  return paths;
}

} // namespace

// The mode has to be set before the base class sees the press, because that is where it decides
// whether to start a selection rectangle. With srmCustom the plot only reports the finished
// rectangle, and the window's handler sets the range.
void THistoryPlot::mousePressEvent(QMouseEvent *event) {
  // With Shift a drag marks a range to show; without, it pans.
  setSelectionRectMode(event->modifiers().testFlag(Qt::ShiftModifier) ? QCP::srmCustom
                                                                      : QCP::srmNone);
  QCustomPlot::mousePressEvent(event);
}

THistoryWindow::THistoryWindow(QWidget *parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(tr("履歴"));
  setAcceptDrops(true);
  resize(900, 520);

  auto *buttons = new QHBoxLayout;
  auto addButton = [&](const QString &text) {
    auto *b = new QPushButton(text, this);
    buttons->addWidget(b);
    return b;
  };
  DayButton = addButton(tr("1日"));
  WeekButton = addButton(tr("1週間"));
  MonthButton = addButton(tr("1か月"));
  YearButton = addButton(tr("1年"));
  AllButton = addButton(tr("全期間"));
  LogCheck = new QCheckBox(tr("対数目盛"), this);
  buttons->addSpacing(12);
  buttons->addWidget(LogCheck);
  buttons->addStretch(1);
  AddButton = addButton(tr("ファイルを追加…"));
  ExportButton = addButton(tr("CSVで書き出し"));
  PictureButton = addButton(tr("画像を保存"));

  Readout = new QLabel(this);
  Readout->setTextInteractionFlags(Qt::TextSelectableByMouse);

  Plot = new THistoryPlot(this);
  Plot->setMinimumSize(320, 200);
  Plot->setNoAntialiasingOnDrag(true);
  Plot->setPlottingHint(QCP::phCacheLabels, true);
  Plot->setPlottingHint(QCP::phFastPolylines, true);
  // Two thousand segments a column apart look the same without smoothing,
  // and draw several times faster.
  Plot->setNotAntialiasedElements(QCP::aePlottables);
  Plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  // Only the time axis can be moved by hand: PrepareSeries sets the vertical ranges from the
  // visible data and would overwrite a vertical pan or zoom.
  Plot->axisRect()->setRangeDrag(Qt::Horizontal);
  Plot->axisRect()->setRangeZoom(Qt::Horizontal);
  Plot->setSelectionRectMode(QCP::srmNone);

  auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
  // Keys are the lines' own clock times; shown without any zone shift.
  ticker->setTimeZone(QTimeZone::utc());
  ticker->setTickCount(8);
  Plot->xAxis->setTicker(ticker);
  Plot->yAxis->setLabel(QStringLiteral("cpm"));
  Plot->yAxis2->setVisible(true);
  Plot->yAxis2->setLabel(QStringLiteral("uSv/h"));
  Plot->xAxis->grid()->setPen(QPen(QColor(220, 220, 220), 0, Qt::DotLine));
  Plot->yAxis->grid()->setPen(QPen(QColor(220, 220, 220), 0, Qt::DotLine));

  // Added before the cpm graph, so that the cpm curve is drawn on top of it.
  DoseGraph = Plot->addGraph(Plot->xAxis, Plot->yAxis2);
  DoseGraph->setPen(QPen(QColor(230, 120, 30, 170), 1));
  DoseGraph->setName(QStringLiteral("uSv/h"));
  CpmGraph = Plot->addGraph(Plot->xAxis, Plot->yAxis);
  CpmGraph->setPen(QPen(QColor(20, 80, 200), 1));
  CpmGraph->setName(QStringLiteral("cpm"));
  // The series are thinned to the pixels already (Decimate).
  CpmGraph->setAdaptiveSampling(false);
  DoseGraph->setAdaptiveSampling(false);

  StatsLabel = new QLabel(this);
  UnreadableLabel = new QLabel(this);
  FailedLabel = new QLabel(this);
  Progress = new QProgressBar(this);
  Progress->setMaximumWidth(160);
  Progress->setVisible(false);
  auto *status = new QStatusBar(this);
  status->setSizeGripEnabled(true);
  status->addWidget(StatsLabel, 1);
  status->addPermanentWidget(UnreadableLabel);
  status->addPermanentWidget(FailedLabel);
  status->addPermanentWidget(Progress);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 0);
  layout->setSpacing(4);
  layout->addLayout(buttons);
  layout->addWidget(Readout);
  layout->addWidget(Plot, 1);
  layout->addWidget(status);

  connect(DayButton, &QPushButton::clicked, this, [this] { ShowSpan(DaySpan); });
  connect(WeekButton, &QPushButton::clicked, this, [this] { ShowSpan(WeekSpan); });
  connect(MonthButton, &QPushButton::clicked, this, [this] { ShowSpan(MonthSpan); });
  connect(YearButton, &QPushButton::clicked, this, [this] { ShowSpan(YearSpan); });
  connect(AllButton, &QPushButton::clicked, this, [this] { ShowAll(); });
  connect(LogCheck, &QCheckBox::toggled, this, [this](bool on) { SetLogScale(on); });
  connect(AddButton, &QPushButton::clicked, this, [this] { RunHandler([this] { AddClick(); }); });
  connect(ExportButton, &QPushButton::clicked, this,
          [this] { RunHandler([this] { ExportClick(); }); });
  connect(PictureButton, &QPushButton::clicked, this,
          [this] { RunHandler([this] { PictureClick(); }); });

  // Every replot (pan, zoom, resize, buttons) first fits the series to
  // what is visible.
  connect(Plot, &QCustomPlot::beforeReplot, this, [this] { PrepareSeries(); });
  connect(Plot, &QCustomPlot::mouseMove, this,
          [this](QMouseEvent *event) { HoverAt(event->position().x()); });
  connect(Plot->selectionRect(), &QCPSelectionRect::accepted, this,
          [this](const QRect &rect, QMouseEvent *) {
            const double a = Plot->xAxis->pixelToCoord(rect.left());
            const double b = Plot->xAxis->pixelToCoord(rect.right());
            // Selections of less than a minute are ignored, so a Shift-click or a tiny drag does
            // not zoom in. The difference is taken without its sign, and the bounds are put in
            // order, so the drag may go either way.
            if (std::fabs(b - a) >= 60.0)
              SetRange(std::min(a, b), std::max(a, b));
          });

  Loader.OnProgress = [this](size_t done, size_t total) {
    Progress->setMaximum(static_cast<int>(total));
    Progress->setValue(static_cast<int>(done));
  };
  Loader.OnLoaded = [this](std::vector<THistoryFile> files) { AddLoadedFiles(std::move(files)); };

  // Comes after the layout is filled, since the saved size is held to the layout's minimum.
  ReadSettings();
  // A placeholder day until lines arrive. SetRange replots and updates the status, so the labels
  // and the beforeReplot connection must exist by now.
  SetRange(WallClockSeconds(2000, 1, 1, 0, 0), WallClockSeconds(2000, 1, 2, 0, 0));
  UpdateStatus();
}

THistoryWindow::~THistoryWindow() {
  // A window that was closed has saved its settings in closeEvent and is hidden by now; this
  // covers one destroyed while still showing.
  if (isVisible())
    WriteSettings();
}

void THistoryWindow::OpenFolder(const std::string &folder) {
  WatchedFolder = folder;
  // Set before the load starts, because AddLoadedFiles looks at it to decide whether to start the
  // watcher.
  FolderLoading = true;
  AddFiles(DailyFiles(folder));
}

// Passes on only paths that are not in the store yet and not repeated within the list. The
// progress bar shown here is hidden again by AddLoadedFiles once the loader is no longer busy.
void THistoryWindow::AddFiles(const std::vector<std::string> &paths) {
  std::vector<std::string> fresh;
  for (const std::string &p : paths)
    if (!Data.FindFile(p) && std::find(fresh.begin(), fresh.end(), p) == fresh.end())
      fresh.push_back(p);
  // The maximum is at least 1, because a Qt progress bar with the range 0 to 0 shows an endless
  // busy animation.
  Progress->setRange(0, std::max<int>(1, static_cast<int>(fresh.size())));
  Progress->setValue(0);
  Progress->setVisible(true);
  Loader.Load(std::move(fresh));
}

void THistoryWindow::AddLoadedFiles(std::vector<THistoryFile> files) {
  // Asked before the files go in: only the first lines to arrive move the view to the whole
  // history, and later files leave the user's range alone.
  const bool wasEmpty = Data.Empty();
  Data.AddFiles(std::move(files));
  Progress->setVisible(Loader.Busy());
  if (wasEmpty && !Data.Empty())
    ShowAll();
  else
    Redraw();
  UpdateStatus();
  // The watcher waits until the loader is done, so that its first refresh does not read the
  // folder's files a second time while they are still being loaded.
  if (FolderLoading && !Loader.Busy()) {
    FolderLoading = false;
    Watcher = std::make_unique<THistoryWatcher>(Data, WatchedFolder);
    // A view that reaches the newest line follows the new lines.
    Watcher->OnChanged = [this, last = Data.LastTime()](size_t added) mutable {
      if (added == 0)
        return;
      const QCPRange r = VisibleRange();
      if (r.upper >= last && Data.LastTime() > last) {
        const double shift = Data.LastTime() - last;
        SetRange(r.lower + shift, r.upper + shift);
      } else {
        Redraw();
      }
      last = Data.LastTime();
      UpdateStatus();
    };
    // Start runs a refresh at once, which already calls OnChanged, so the handler has to be in
    // place first.
    Watcher->Start();
  }
}

void THistoryWindow::SetRange(double t0, double t1) {
  // An empty or reversed range becomes the minute after t0, as the axis and the thinning need a
  // positive width.
  if (!(t1 > t0))
    t1 = t0 + 60.0;
  Plot->xAxis->setRange(t0, t1);
  Redraw();
}

QCPRange THistoryWindow::VisibleRange() const {
  return Plot->xAxis->range();
}

void THistoryWindow::ShowSpan(double seconds) {
  if (Data.Empty())
    return;
  // The span is counted back from the newest line and not from the present time, so old logs show
  // their last day or week too.
  const double end = Data.LastTime();
  SetRange(end - seconds, end);
}

void THistoryWindow::ShowAll() {
  if (Data.Empty())
    return;
  double t0 = Data.FirstTime(), t1 = Data.LastTime();
  // Less than an hour of lines is shown centred in one hour. Lines from 10:00 to 10:20 give 09:40
  // to 10:40, and a single line still gets a range with a width.
  if (t1 - t0 < 3600.0) {
    const double mid = (t0 + t1) / 2;
    t0 = mid - 1800.0;
    t1 = mid + 1800.0;
  }
  SetRange(t0, t1);
}

void THistoryWindow::SetLogScale(bool on) {
  // The nested call finds the box already set, so it goes only one level deep. The outer call then
  // applies the same scale again, which changes nothing.
  if (LogCheck->isChecked() != on)
    LogCheck->setChecked(on); // comes back here through toggled
  if (on) {
    Plot->yAxis->setScaleType(QCPAxis::stLogarithmic);
    Plot->yAxis->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
  } else {
    Plot->yAxis->setScaleType(QCPAxis::stLinear);
    Plot->yAxis->setTicker(QSharedPointer<QCPAxisTicker>::create());
  }
  // The scale type must be set before this, since PrepareSeries reads it to choose the vertical
  // range and whether to raise low values.
  Redraw();
}

void THistoryWindow::Redraw() {
  // PrepareSeries works with a width of at least 1, so -1 never matches and forces a new fit. This
  // is needed after changes its other checks cannot notice, such as different lines in the same
  // number.
  PreparedWidth = -1; // fit the series anew
  Plot->replot(QCustomPlot::rpImmediateRefresh);
  UpdateStatus();
}

void THistoryWindow::UpdateTickFormat() {
  // The label format follows the visible span: time over date up to two DaySpan, month and day up
  // to 120, and year and month beyond.
  const double span = Plot->xAxis->range().size();
  QString format;
  if (span <= 2 * DaySpan)
    format = QStringLiteral("hh:mm\nMM/dd");
  else if (span <= 120 * DaySpan)
    format = QStringLiteral("MM/dd");
  else
    format = QStringLiteral("yyyy/MM");
  auto ticker = qSharedPointerDynamicCast<QCPAxisTickerDateTime>(Plot->xAxis->ticker());
  if (ticker && ticker->dateTimeFormat() != format)
    ticker->setDateTimeFormat(format);
}

void THistoryWindow::PrepareSeries() {
  const QCPRange r = Plot->xAxis->range();
  const int width = std::max(1, Plot->axisRect()->width());
  const bool log = Plot->yAxis->scaleType() == QCPAxis::stLogarithmic;
  // Runs before every replot, so it returns early when range, width, number of lines and scale are
  // those of the last fit.
  if (r.lower == PreparedT0 && r.upper == PreparedT1 && width == PreparedWidth &&
      Data.Points().size() == PreparedPoints && log == PreparedLog)
    return;
  PreparedT0 = r.lower;
  PreparedT1 = r.upper;
  PreparedWidth = width;
  PreparedPoints = Data.Points().size();
  PreparedLog = log;
  UpdateTickFormat();

  THistorySeries s = Data.Decimate(r.lower, r.upper, width);
  double cpmMax = 0, cpmMinPositive = std::numeric_limits<double>::infinity(), doseMax = 0;
  for (size_t i = 0; i < s.Keys.size(); ++i) {
    // The neighbours just outside the view are drawn so that the curve reaches the edges, but they
    // must not stretch the vertical scale.
    if (s.Keys[i] < r.lower || s.Keys[i] > r.upper || std::isnan(s.Cpm[i]))
      continue;
    cpmMax = std::max(cpmMax, s.Cpm[i]);
    if (s.Cpm[i] > 0)
      cpmMinPositive = std::min(cpmMinPositive, s.Cpm[i]);
    doseMax = std::max(doseMax, s.Dose[i]);
  }
  if (log) {
    // The floor lies below the least positive value but not under 0.1, and the top is at least ten
    // times the floor. Values from 15 to 60 cpm give a floor of 10 and a top of 100, since 90
    // would be less than a full decade.
    const double floor = std::isfinite(cpmMinPositive) ? std::max(cpmMinPositive / 1.5, 0.1) : 0.1;
    // Zero has no place on a logarithmic axis: it is drawn on its floor.
    for (double &v : s.Cpm)
      if (!std::isnan(v) && v < floor)
        v = floor;
    Plot->yAxis->setRange(floor, std::max(cpmMax * 1.5, floor * 10));
  } else {
    // Leaves a tenth of headroom, so 50 cpm gives a top of 55. The fixed top keeps the axis from
    // collapsing when nothing above zero is in view.
    Plot->yAxis->setRange(0, cpmMax > 0 ? cpmMax * 1.1 : 1.0);
  }
  Plot->yAxis2->setRange(0, doseMax > 0 ? doseMax * 1.1 : 0.001);
  const QVector<double> keys(s.Keys.begin(), s.Keys.end());
  // The last argument says that the keys are sorted already, so the plot does not sort them. This
  // relies on Decimate giving its points, gaps included, in time order.
  CpmGraph->setData(keys, QVector<double>(s.Cpm.begin(), s.Cpm.end()), true);
  DoseGraph->setData(keys, QVector<double>(s.Dose.begin(), s.Dose.end()), true);
}

QString THistoryWindow::StatsText() const {
  const QCPRange r = VisibleRange();
  const THistoryStats s = Data.Stats(r.lower, r.upper);
  if (s.Lines == 0)
    return tr("表示範囲に記録がありません");
  // Two lines: one would not fit the window's first width.
  return tr("%1 行  平均 %2 ± %3 cpm  最小 %4 cpm (%5)  最大 %6 cpm (%7)\n"
            "総カウント %8  平均 %9 uSv/h  積算 %10 uSv")
      .arg(s.Lines)
      .arg(Number(s.MeanCpm, 1), Number(s.StdDevCpm, 1), Number(s.MinCpm, 1), Wall(s.MinTime),
           Number(s.MaxCpm, 1), Wall(s.MaxTime))
      .arg(Number(s.TotalCounts, 0), Number(s.MeanDose, 3), Number(s.AccumulatedDose, 3));
}

QString THistoryWindow::UnreadableText() const {
  const int n = Data.Unreadable();
  return n > 0 ? tr("読めない行: %1").arg(n) : QString();
}

QString THistoryWindow::FailedFilesText() const {
  QStringList names;
  // Files that could not be read stay in the store's list, which is where their names come from.
  for (const THistoryFile &f : Data.Files())
    if (f.Failed)
      names << QFileInfo(ToQString(f.Path)).fileName();
  return names.isEmpty() ? QString()
                         : tr("読めないファイル: %1").arg(names.join(QStringLiteral(", ")));
}

QString THistoryWindow::ReadoutText() const {
  return Readout->text();
}

void THistoryWindow::UpdateStatus() {
  StatsLabel->setText(StatsText());
  UnreadableLabel->setText(UnreadableText());
  // An empty text means there is nothing to report, and its label is hidden to leave the room to
  // the statistics.
  UnreadableLabel->setVisible(!UnreadableLabel->text().isEmpty());
  FailedLabel->setText(FailedFilesText());
  FailedLabel->setVisible(!FailedLabel->text().isEmpty());
}

void THistoryWindow::HoverAt(double x) {
  // Takes a pixel position and finds the nearest line however far away it is, so the readout also
  // shows a line while the mouse is over a gap. An empty store leaves the text as it was.
  const std::optional<size_t> i = Data.Nearest(Plot->xAxis->pixelToCoord(x));
  if (!i || i == Hovered)
    return;
  Hovered = i;
  const THistoryPoint &p = Data.Points()[*i];
  Readout->setText(
      tr("%1  %2 cpm  %3 uSv/h").arg(Wall(p.Time), Number(p.Cpm, 1), Number(p.Dose, 3)));
}

void THistoryWindow::ExportVisible(const std::string &path) const {
  const QCPRange r = VisibleRange();
  // Uses the store's range rule, so a line exactly at the left edge is left out and one at the
  // right edge is written. A THistoryWriteError passes through to the caller.
  Data.Export(r.lower, r.upper, path);
}

void THistoryWindow::SavePicture(const std::string &path) {
  // savePng reports failure only by its result; it is turned into an exception so that both save
  // paths fail in the same way.
  if (!Plot->savePng(ToQString(path)))
    throw std::runtime_error("ファイル \"" + path + "\" に書き込めません");
}

void THistoryWindow::ExportClick() {
  const QCPRange r = VisibleRange();
  // The first ten characters are the date, and its slashes go because they would separate folders.
  // A view from 2024/03/01 to 2024/03/08 suggests 20240301-20240308.csv.
  const QString suggested = QString::fromStdString(FormatWallClock(r.lower).substr(0, 10) + "-" +
                                                   FormatWallClock(r.upper).substr(0, 10))
                                .remove(QLatin1Char('/')) +
                            QStringLiteral(".csv");
  const QString name = QFileDialog::getSaveFileName(this, tr("CSVで書き出し"), suggested,
                                                    tr("CSV ファイル (*.csv)"));
  // A cancelled dialog returns an empty name, and nothing is written.
  if (!name.isEmpty())
    ExportVisible(FromQString(name));
}

void THistoryWindow::PictureClick() {
  const QString name = QFileDialog::getSaveFileName(
      this, tr("画像を保存"), QStringLiteral("history.png"), tr("PNG 画像 (*.png)"));
  if (!name.isEmpty())
    SavePicture(FromQString(name));
}

void THistoryWindow::AddClick() {
  const QStringList names = QFileDialog::getOpenFileNames(this, tr("ファイルを追加…"), QString(),
                                                          tr("CSV ファイル (*.csv)"));
  std::vector<std::string> paths;
  for (const QString &n : names)
    paths.push_back(FromQString(n));
  // Without this check a cancelled dialog would still show the progress bar for an empty load.
  if (!paths.empty())
    AddFiles(paths);
}

void THistoryWindow::dragEnterEvent(QDragEnterEvent *event) {
  // Qt delivers the drop only if the drag was accepted here.
  if (!LocalCsvFiles(event->mimeData()).empty())
    event->acceptProposedAction();
}

void THistoryWindow::dropEvent(QDropEvent *event) {
  const std::vector<std::string> paths = LocalCsvFiles(event->mimeData());
  if (paths.empty())
    return;
  event->acceptProposedAction();
  AddFiles(paths);
}

void THistoryWindow::closeEvent(QCloseEvent *event) {
  WriteSettings();
  QWidget::closeEvent(event);
}

void THistoryWindow::ReadSettings() {
  const std::string path = SettingsFilePath();
  if (!FileExists(path))
    return;
  const TIniFile ini(path);
  const int w = ini.ReadInteger(Section, "Width", 0);
  const int h = ini.ReadInteger(Section, "Height", 0);
  // Missing entries read as 0 and leave the size set in the constructor. A saved size below the
  // layout's minimum is raised to it.
  if (w > 0 && h > 0)
    resize(std::max(w, minimumSizeHint().width()), std::max(h, minimumSizeHint().height()));
  // Presence is tested on the text, because 0 and negative numbers are valid positions, for
  // example on a screen to the left of the main one. Both entries are needed for a move.
  if (!ini.ReadString(Section, "Top", "").empty() && !ini.ReadString(Section, "Left", "").empty())
    move(ini.ReadInteger(Section, "Left", x()), ini.ReadInteger(Section, "Top", y()));
}

void THistoryWindow::WriteSettings() {
  // Only the window's own section; a missing settings file is not created.
  const std::string path = SettingsFilePath();
  if (!FileExists(path))
    return;
  RunHandler([&] {
    TIniFile ini(path);
    const QRect frame = geometry();
    // pos() includes the window frame, as move() expects, while the width and height are without
    // it, as resize() expects. Mixing the two would shift or grow the window each time it is
    // opened.
    ini.WriteInteger(Section, "Top", pos().y());
    ini.WriteInteger(Section, "Left", pos().x());
    ini.WriteInteger(Section, "Width", frame.width());
    ini.WriteInteger(Section, "Height", frame.height());
  });
}

// ---------------------------------------------------------------------------

std::string SettingsLogFolder() {
  const std::string path = SettingsFilePath();
  // Without a settings file the result is empty, as it is without the entry; ShowHistoryMenu then
  // opens the current directory.
  if (!FileExists(path))
    return std::string();
  return TIniFile(path).ReadString("Logging", "Folder", "");
}

THistoryWindow *OpenHistoryWindow(QWidget *owner, const std::string &folder) {
  // Deleting the window clears this pointer, so at most one is open at a time and the next call
  // makes a new one. While one is open, a call only brings it to the front, and its owner and
  // folder arguments have no effect.
  static QPointer<THistoryWindow> open;
  if (!open) {
    open = new THistoryWindow(owner);
    open->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the main window still ends the program.
    open->setAttribute(Qt::WA_QuitOnClose, false);
    open->OpenFolder(folder);
  }
  open->show();
  open->raise();
  open->activateWindow();
  return open;
}

void ShowHistoryMenu(QWidget *owner, const QPoint &globalPos) {
  QMenu menu(owner);
  QAction *history = menu.addAction(QCoreApplication::translate("THistoryWindow", "履歴を表示"));
  QAction *folder =
      menu.addAction(QCoreApplication::translate("THistoryWindow", "ログフォルダを開く"));
  // Waits until the menu closes and returns null when it is dismissed, which matches neither
  // action.
  QAction *chosen = menu.exec(globalPos);
  if (chosen == history) {
    OpenHistoryWindow(owner, SettingsLogFolder());
  } else if (chosen == folder) {
    const std::string dir = SettingsLogFolder();
    // The path is made absolute, because a file URL cannot carry one relative to the current
    // directory.
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QDir(ToQString(dir.empty() ? std::string(".") : dir)).absolutePath()));
  }
}
