#include "app/HistoryWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QStatusBar>
#include <QTimeZone>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "app/HistoryPlot.h"
#include "app/MessageBox.h"
#include "history/HistorySettings.h"
#include "measure/DateTime.h"
#include "settings/IniFile.h"

namespace {

const char *const Section = "History";

QString Wall(double seconds) {
  return QString::fromStdString(FormatWallClock(seconds));
}

QString Number(double value, int decimals) {
  return QString::number(value, 'f', decimals);
}

bool IsCsv(const QString &path) {
  return path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
}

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

void THistoryPlot::leaveEvent(QEvent *event) {
  QCustomPlot::leaveEvent(event);
  emit left();
}

QVector<QString> THistoryTicker::createLabelVector(const QVector<double> &ticks, const QLocale &,
                                                   QChar, int) {
  const std::vector<std::string> labels =
      HistoryTickLabels(std::vector<double>(ticks.begin(), ticks.end()));
  QVector<QString> out;
  out.reserve(static_cast<qsizetype>(labels.size()));
  for (const std::string &l : labels)
    out.push_back(QString::fromStdString(l));
  return out;
}

void THistoryPlot::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::BackButton || event->button() == Qt::ForwardButton) {
    emit navigate(event->button() == Qt::BackButton ? -1 : 1);
    event->accept();
    return;
  }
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
  BackButton = addButton(QStringLiteral("◀"));
  BackButton->setToolTip(tr("前の期間"));
  ForwardButton = addButton(QStringLiteral("▶"));
  ForwardButton->setToolTip(tr("次の期間"));
  for (QPushButton *b : {BackButton, ForwardButton})
    b->setMaximumWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("◀")) + 24);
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
  Readout->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  SmoothBox = new QComboBox(this);
  SmoothBox->addItem(tr("平滑化なし"));
  SmoothBox->addItem(tr("移動平均 10分"));
  SmoothBox->addItem(tr("移動平均 1時間"));
  SmoothBox->addItem(tr("移動平均 1日"));
  SigmaCheck = new QCheckBox(tr("±2σ"), this);
  SigmaCheck->setToolTip(tr("移動平均の計数誤差 (カウントの平方根) の2倍の幅"));
  RangeEdit = new QLineEdit(this);
  RangeEdit->setToolTip(
      tr("表示する範囲: 日時を入力して Enter (例 2024/05/01 06:00 – 2024/05/02)"));
  RangeEdit->setMinimumWidth(RangeEdit->fontMetrics().horizontalAdvance(
                                 QStringLiteral("0000/00/00 00:00 – 0000/00/00 00:00")) +
                             16);
  RangeError = new QLabel(this);
  RangeError->setStyleSheet(QStringLiteral("color: #c00000"));
  RangeError->setVisible(false);
  auto *readoutRow = new QHBoxLayout;
  readoutRow->addWidget(Readout, 1);
  readoutRow->addWidget(RangeError);
  readoutRow->addWidget(RangeEdit);
  readoutRow->addWidget(SmoothBox);
  readoutRow->addWidget(SigmaCheck);

  Plot = new THistoryPlot(this);
  Plot->setMinimumSize(320, 200);
  Plot->setAutoAddPlottableToLegend(false); // the legend names the series
  Plot->setNoAntialiasingOnDrag(true);
  Plot->setPlottingHint(QCP::phCacheLabels, true);
  Plot->setPlottingHint(QCP::phFastPolylines, true);
  // Two thousand segments a column apart look the same without smoothing,
  // and draw several times faster.
  Plot->setNotAntialiasedElements(QCP::aePlottables | QCP::aeFills);
  Plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  Plot->axisRect()->setRangeDrag(Qt::Horizontal);
  Plot->axisRect()->setRangeZoom(Qt::Horizontal);
  Plot->setSelectionRectMode(QCP::srmNone);

  auto ticker = QSharedPointer<THistoryTicker>::create();
  // Keys are the lines' own clock times; shown without any zone shift.
  ticker->setTimeZone(QTimeZone::utc());
  ticker->setTickCount(8);
  Plot->xAxis->setTicker(ticker);
  // One quantity in two units: the right axis is the left one in uSv/h.
  Plot->yAxis->setLabel(tr("計数率 (cpm)"));
  Plot->yAxis2->setVisible(true);
  Plot->yAxis2->setLabel(tr("線量率 (uSv/h)"));
  Plot->xAxis->grid()->setPen(QPen(QColor(220, 220, 220), 0, Qt::DotLine));
  Plot->yAxis->grid()->setPen(QPen(QColor(220, 220, 220), 0, Qt::DotLine));

  // Back to front: the columns' range, the counting band, the lines, the
  // moving average.
  auto graph = [this](const QPen &pen) {
    QCPGraph *g = Plot->addGraph(Plot->xAxis, Plot->yAxis);
    g->setPen(pen);
    g->setAdaptiveSampling(false); // the series are thinned to the pixels already
    return g;
  };
  SigmaLow = graph(QPen(QColor(200, 60, 20, 90), 1));
  SigmaHigh = graph(QPen(QColor(200, 60, 20, 90), 1));
  SigmaHigh->setBrush(QColor(230, 120, 30, 50));
  SigmaHigh->setChannelFillGraph(SigmaLow);
  CpmGraph = graph(QPen(QColor(20, 80, 200), 1));
  // The columns' range: a light stroke per column from its least to its
  // greatest value, which draws far faster than a filled outline that
  // zigzags from column to column.
  Band = new QCPErrorBars(Plot->xAxis, Plot->yAxis);
  Band->setDataPlottable(CpmGraph);
  Band->setErrorType(QCPErrorBars::etValueError);
  Band->setPen(QPen(QColor(20, 80, 200, 60), 1));
  Band->setWhiskerWidth(0);
  Band->setSymbolGap(0);
  Band->setAntialiased(false);
  PointGraph = graph(Qt::NoPen);
  PointGraph->setLineStyle(QCPGraph::lsNone);
  PointGraph->setScatterStyle(
      QCPScatterStyle(QCPScatterStyle::ssDisc, QColor(20, 80, 200), QColor(20, 80, 200), 5));
  SmoothGraph = graph(QPen(QColor(200, 60, 20), 2));
  SmoothGraph->setName(tr("移動平均"));
  // The moving average stays in front of the series' own curves.
  Plot->addLayer(QStringLiteral("front"), Plot->layer(QStringLiteral("main")),
                 QCustomPlot::limAbove);
  SmoothGraph->setLayer(QStringLiteral("front"));
  for (QCPGraph *g : {SigmaLow, SigmaHigh, SmoothGraph})
    g->setVisible(false);
  Band->setVisible(false);
  auto alarmLine = [this](const QColor &colour) {
    auto *line = new QCPItemStraightLine(Plot);
    line->setPen(QPen(colour, 1, Qt::DashLine));
    line->setClipToAxisRect(true);
    line->setVisible(false);
    return line;
  };
  AlarmLine1 = alarmLine(QColor(220, 150, 0));
  AlarmLine2 = alarmLine(QColor(220, 0, 0));
  Marker = new QCPItemTracer(Plot);
  Marker->setStyle(QCPItemTracer::tsCircle);
  Marker->setSize(9);
  Marker->setPen(QPen(QColor(0, 0, 0), 1.5));
  Marker->setBrush(QColor(255, 255, 255, 160));
  Marker->setLayer(QStringLiteral("overlay"));
  Marker->setVisible(false);

  SeriesPanel = new QWidget(this);
  SeriesView = new QListWidget(SeriesPanel);
  SeriesView->setToolTip(tr("チェックを外した系列は描かず、統計と書き出しにも入れません"));
  RemoveButton = new QPushButton(tr("一覧から外す"), SeriesPanel);
  RemoveButton->setToolTip(tr("選んだ追加ファイルを外します (このPCのログは外せません)"));
  RemoveButton->setEnabled(false);
  auto *seriesLayout = new QVBoxLayout(SeriesPanel);
  seriesLayout->setContentsMargins(0, 0, 0, 0);
  seriesLayout->addWidget(SeriesView, 1);
  seriesLayout->addWidget(RemoveButton);
  SeriesPanel->setFixedWidth(190);
  SeriesPanel->setVisible(false);
  Plot->legend->setVisible(false);
  Plot->legend->setBrush(QColor(255, 255, 255, 220));
  Plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);

  StatsLabel = new QLabel(this);
  UnreadableLabel = new QLabel(this);
  FailedLabel = new QLabel(this);
  // Whatever the figures or names, the status line never widens the window.
  for (QLabel *label : {StatsLabel, UnreadableLabel, FailedLabel})
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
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
  layout->addLayout(readoutRow);
  auto *plotRow = new QHBoxLayout;
  plotRow->addWidget(Plot, 1);
  plotRow->addWidget(SeriesPanel);
  layout->addLayout(plotRow, 1);
  layout->addWidget(status);

  connect(DayButton, &QPushButton::clicked, this, [this] { ShowSpan(DaySpan); });
  connect(WeekButton, &QPushButton::clicked, this, [this] { ShowSpan(WeekSpan); });
  connect(MonthButton, &QPushButton::clicked, this, [this] { ShowSpan(MonthSpan); });
  connect(YearButton, &QPushButton::clicked, this, [this] { ShowSpan(YearSpan); });
  connect(AllButton, &QPushButton::clicked, this, [this] { ShowAll(); });
  connect(BackButton, &QPushButton::clicked, this, [this] { StepPeriod(-1); });
  connect(ForwardButton, &QPushButton::clicked, this, [this] { StepPeriod(1); });
  auto *home = new QShortcut(QKeySequence(Qt::Key_Home), this);
  connect(home, &QShortcut::activated, this, [this] { ShowAll(); });
  auto *back = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this);
  connect(back, &QShortcut::activated, this, [this] { GoBack(); });
  auto *forward = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Right), this);
  connect(forward, &QShortcut::activated, this, [this] { GoForward(); });
  connect(Plot, &THistoryPlot::navigate, this,
          [this](int direction) { direction < 0 ? GoBack() : GoForward(); });
  connect(SeriesView, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
    const auto index = static_cast<size_t>(item->data(Qt::UserRole).toInt());
    if (index < SeriesSet.size() && SeriesSet[index].Shown != (item->checkState() == Qt::Checked))
      ShowSeries(index, item->checkState() == Qt::Checked);
  });
  connect(SeriesView, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
    const int index = item ? item->data(Qt::UserRole).toInt() : -1;
    RemoveButton->setEnabled(index >= 0 && !SeriesSet[static_cast<size_t>(index)].Pc);
  });
  connect(RemoveButton, &QPushButton::clicked, this, [this] {
    if (QListWidgetItem *item = SeriesView->currentItem())
      RemoveSeries(static_cast<size_t>(item->data(Qt::UserRole).toInt()));
  });
  connect(RangeEdit, &QLineEdit::returnPressed, this,
          [this] { ApplyTypedRange(RangeEdit->text()); });
  SettleTimer = new QTimer(this);
  SettleTimer->setSingleShot(true);
  SettleTimer->setInterval(600);
  connect(SettleTimer, &QTimer::timeout, this, [this] {
    // A drag is one step however long it pauses.
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
      SettleTimer->start();
    else
      ViewSteps.Settle();
  });
  connect(Plot, &QCustomPlot::mouseRelease, this, [this] {
    if (ViewSteps.Pending() && !SettleTimer->isActive())
      ViewSteps.Settle();
  });
  connect(LogCheck, &QCheckBox::toggled, this, [this](bool on) { SetLogScale(on); });
  connect(SmoothBox, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0 && index < static_cast<int>(std::size(SmoothWidths)))
      SetSmoothing(SmoothWidths[index]);
  });
  connect(SigmaCheck, &QCheckBox::toggled, this, [this](bool on) { SetSigmaBand(on); });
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
  connect(Plot, &THistoryPlot::left, this, [this] { ClearHover(); });
  // Every change of the visible range, whoever makes it, updates the
  // figures at once; the right axis follows the left.
  connect(Plot->xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, [this] {
    RangeMoved();
    UpdateStatus();
    // The field follows the view unless the user is typing into it.
    if (!RangeEdit->hasFocus() || !RangeEdit->isModified()) {
      RangeEdit->setText(
          QString::fromStdString(FormatTypedRange({VisibleRange().lower, VisibleRange().upper})));
      RangeError->setVisible(false);
    }
  });
  connect(Plot->yAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
          [this](const QCPRange &r) {
            if (DoseRatio > 0)
              Plot->yAxis2->setRange(r.lower * DoseRatio, r.upper * DoseRatio);
          });
  connect(Plot->selectionRect(), &QCPSelectionRect::accepted, this,
          [this](const QRect &rect, QMouseEvent *) {
            const double a = Plot->xAxis->pixelToCoord(rect.left());
            const double b = Plot->xAxis->pixelToCoord(rect.right());
            if (std::fabs(b - a) >= 60.0)
              SetRange(std::min(a, b), std::max(a, b));
          });

  Loader.OnProgress = [this](size_t done, size_t total) {
    Progress->setMaximum(static_cast<int>(total));
    Progress->setValue(static_cast<int>(done));
  };
  Loader.OnLoaded = [this](std::vector<THistoryFile> files) { AddLoadedFiles(std::move(files)); };

  ReadSettings();
  SetRange(WallClockSeconds(2000, 1, 1, 0, 0), WallClockSeconds(2000, 1, 2, 0, 0));
  ViewSteps.Reset({VisibleRange().lower, VisibleRange().upper});
  UpdateStatus();
}

THistoryWindow::~THistoryWindow() {
  if (isVisible())
    WriteSettings();
}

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

void THistoryWindow::SetRange(double t0, double t1) {
  if (!(t1 > t0))
    t1 = t0 + 60.0;
  // One step of its own: a wheel scroll just before stays a step apart.
  ViewSteps.Settle();
  Plot->xAxis->setRange(t0, t1);
  ViewSteps.Settle();
  Redraw();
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

void THistoryWindow::RangeMoved() {
  const TViewRange now{VisibleRange().lower, VisibleRange().upper};
  if (Following) {
    ViewSteps.Replaced(now);
  } else if (!(now == ViewSteps.Shown())) {
    ViewSteps.Moved(now);
    SettleTimer->start();
  }
}

void THistoryWindow::ShowView(const std::optional<TViewRange> &view) {
  if (!view)
    return;
  SettleTimer->stop();
  Following = true;
  Plot->xAxis->setRange(view->T0, view->T1);
  Following = false;
  Redraw();
}

bool THistoryWindow::GoBack() {
  const std::optional<TViewRange> view = ViewSteps.Back();
  ShowView(view);
  return view.has_value();
}

bool THistoryWindow::GoForward() {
  const std::optional<TViewRange> view = ViewSteps.Forward();
  ShowView(view);
  return view.has_value();
}

bool THistoryWindow::ApplyTypedRange(const QString &text) {
  const TTypedRange typed = ParseTypedRange(text.toStdString());
  if (typed.Result != TTypedRange::Ok) {
    RangeError->setText(typed.Result == TTypedRange::Reversed
                            ? tr("終わりが始まりより前です")
                            : tr("範囲を読めません (yyyy/MM/dd hh:mm – yyyy/MM/dd hh:mm)"));
    RangeError->setVisible(true);
    return false;
  }
  SetRange(typed.Range.T0, typed.Range.T1);
  RangeEdit->setText(QString::fromStdString(FormatTypedRange(typed.Range)));
  RangeError->setVisible(false);
  return true;
}

void THistoryWindow::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::BackButton)
    GoBack();
  else if (event->button() == Qt::ForwardButton)
    GoForward();
  else
    QWidget::mousePressEvent(event);
}

QCPRange THistoryWindow::VisibleRange() const {
  return Plot->xAxis->range();
}

void THistoryWindow::ShowSpan(double seconds) {
  if (Data.Empty())
    return;
  const double end = Data.LastTime();
  SetRange(end - seconds, end);
}

void THistoryWindow::ShowAll() {
  if (Data.Empty())
    return;
  double t0 = Data.FirstTime(), t1 = Data.LastTime();
  if (t1 - t0 < 3600.0) {
    const double mid = (t0 + t1) / 2;
    t0 = mid - 1800.0;
    t1 = mid + 1800.0;
  }
  SetRange(t0, t1);
}

void THistoryWindow::StepPeriod(int direction) {
  // The span shown, one span earlier or later: the day before, the week
  // before.
  const QCPRange r = VisibleRange();
  const double shift = direction * r.size();
  SetRange(r.lower + shift, r.upper + shift);
}

void THistoryWindow::SetLogScale(bool on) {
  if (LogCheck->isChecked() != on)
    LogCheck->setChecked(on); // comes back here through toggled
  for (QCPAxis *axis : {Plot->yAxis, Plot->yAxis2}) {
    if (on) {
      axis->setScaleType(QCPAxis::stLogarithmic);
      axis->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
    } else {
      axis->setScaleType(QCPAxis::stLinear);
      axis->setTicker(QSharedPointer<QCPAxisTicker>::create());
    }
  }
  Redraw();
}

void THistoryWindow::SetSmoothing(double seconds) {
  Smoothing = seconds;
  for (int i = 0; i < static_cast<int>(std::size(SmoothWidths)); ++i)
    if (SmoothWidths[i] == seconds && SmoothBox->currentIndex() != i)
      SmoothBox->setCurrentIndex(i); // comes back here
  Redraw();
}

void THistoryWindow::SetSigmaBand(bool on) {
  SigmaBand = on;
  if (SigmaCheck->isChecked() != on)
    SigmaCheck->setChecked(on);
  Redraw();
}

void THistoryWindow::SetAlarmLevels(double level1, double level2) {
  Alarm1 = level1 > 0 && std::isfinite(level1) ? level1 : 0;
  Alarm2 = level2 > 0 && std::isfinite(level2) ? level2 : 0;
  Redraw();
}

void THistoryWindow::Redraw() {
  PreparedWidth = -1; // fit the series anew
  Plot->replot(QCustomPlot::rpImmediateRefresh);
  UpdateStatus();
}

void THistoryWindow::PrepareSeries() {
  const QCPRange r = Plot->xAxis->range();
  const int width = std::max(1, Plot->axisRect()->width());
  const bool log = Plot->yAxis->scaleType() == QCPAxis::stLogarithmic;
  if (r.lower == PreparedT0 && r.upper == PreparedT1 && width == PreparedWidth &&
      Data.Points().size() == PreparedPoints && log == PreparedLog)
    return;
  PreparedT0 = r.lower;
  PreparedT1 = r.upper;
  PreparedWidth = width;
  PreparedPoints = Data.Points().size();
  PreparedLog = log;

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // More lines than columns: the columns' means as the line and their
  // range as a band; else every line as it is.
  const auto [first, last] = Data.Range(r.lower, r.upper);
  const bool thinned = last - first > static_cast<size_t>(width);
  std::vector<double> keys, values, low, high;
  if (thinned) {
    THistoryColumns c = Data.Columns(r.lower, r.upper, width);
    keys = std::move(c.Keys);
    values = std::move(c.Mean);
    low = std::move(c.Min);
    high = std::move(c.Max);
  } else {
    THistorySeries s = Data.Decimate(r.lower, r.upper, width);
    keys = std::move(s.Keys);
    values = std::move(s.Cpm);
  }
  THistorySmooth smooth;
  if (Smoothing > 0)
    smooth = Data.MovingAverage(r.lower, r.upper, Smoothing, width);
  std::vector<double> sigmaLow, sigmaHigh;
  if (SigmaBand && Smoothing > 0) {
    for (size_t i = 0; i < smooth.Keys.size(); ++i) {
      sigmaLow.push_back(smooth.Mean[i] - 2 * smooth.Sigma[i]);
      sigmaHigh.push_back(smooth.Mean[i] + 2 * smooth.Sigma[i]);
    }
  }

  // The value axis fits what is drawn of the visible range.
  double top = 0, bottom = std::numeric_limits<double>::infinity();
  auto fit = [&](const std::vector<double> &k, const std::vector<double> &v) {
    for (size_t i = 0; i < std::min(k.size(), v.size()); ++i) {
      if (k[i] < r.lower || k[i] > r.upper || !std::isfinite(v[i]))
        continue;
      top = std::max(top, v[i]);
      if (v[i] > 0)
        bottom = std::min(bottom, v[i]);
    }
  };
  fit(keys, thinned ? high : values);
  fit(keys, thinned ? low : values);
  fit(smooth.Keys, sigmaHigh);
  fit(smooth.Keys, smooth.Mean);
  double floor = 0;
  if (log) {
    floor = std::isfinite(bottom) ? std::max(bottom / 1.5, 0.1) : 0.1;
    // Zero has no place on a logarithmic axis: it is drawn on its floor.
    for (std::vector<double> *v : {&values, &low, &high, &sigmaLow, &sigmaHigh, &smooth.Mean})
      for (double &x : *v)
        if (!std::isnan(x) && x < floor)
          x = floor;
  }
  const THistoryStats &stats = VisibleStats();
  if (stats.Lines > 0 && stats.MeanCpm > 0 && stats.MeanDose > 0)
    DoseRatio = stats.MeanDose / stats.MeanCpm;
  else if (DoseRatio <= 0)
    DoseRatio = 1;
  if (log)
    Plot->yAxis->setRange(floor, std::max(top * 1.5, floor * 10));
  else
    Plot->yAxis->setRange(0, top > 0 ? top * 1.1 : 1.0);
  Plot->yAxis2->setRange(Plot->yAxis->range().lower * DoseRatio,
                         Plot->yAxis->range().upper * DoseRatio);

  auto set = [](QCPGraph *g, const std::vector<double> &k, const std::vector<double> &v) {
    g->setData(QVector<double>(k.begin(), k.end()), QVector<double>(v.begin(), v.end()), true);
  };
  set(CpmGraph, keys, values);
  // Several series: each its own curve and a legend; one: the curve of the
  // shown lines, with its band.
  const bool several = ShownSeries() > 1;
  CpmGraph->setVisible(!several);
  PointGraph->setVisible(!several);
  Plot->legend->setVisible(several);
  for (size_t i = 0; i < SeriesSet.size(); ++i) {
    TSeries &series = SeriesSet[i];
    if (!several || series.Removed || !series.Shown) {
      if (series.Graph) {
        series.Graph->setVisible(false);
        series.Graph->removeFromLegend();
      }
      continue;
    }
    if (!series.Graph) {
      series.Graph = Plot->addGraph(Plot->xAxis, Plot->yAxis);
      series.Graph->setPen(QPen(series.Colour, 1.5));
      series.Graph->setAdaptiveSampling(false);
      series.Graph->setName(series.Name);
    }
    std::vector<char> mine(SourceSeries.size());
    for (size_t source = 0; source < SourceSeries.size(); ++source)
      mine[source] = SourceSeries[source] == static_cast<int>(i);
    // Within the shown lines' columns: the value axis fits already.
    THistoryColumns c = Data.ColumnsOf(r.lower, r.upper, width, mine);
    if (log)
      for (double &x : c.Mean)
        if (!std::isnan(x) && x < floor)
          x = floor;
    set(series.Graph, c.Keys, c.Mean);
    series.Graph->setVisible(true);
    series.Graph->addToLegend();
  }
  if (several && Smoothing > 0)
    SmoothGraph->addToLegend();
  else
    SmoothGraph->removeFromLegend();
  Band->setVisible(thinned && !several);
  QVector<double> below, above;
  if (thinned) {
    below.reserve(static_cast<qsizetype>(keys.size()));
    above.reserve(static_cast<qsizetype>(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) {
      const bool gap = std::isnan(values[i]);
      below.push_back(gap ? 0.0 : values[i] - low[i]);
      above.push_back(gap ? 0.0 : high[i] - values[i]);
    }
  }
  Band->setData(below, above);
  // A line with no neighbour to be joined to is drawn as a point.
  std::vector<double> pointKeys, pointValues;
  for (size_t i = 0; i < keys.size(); ++i) {
    const bool alone = (i == 0 || std::isnan(values[i - 1])) &&
                       (i + 1 == keys.size() || std::isnan(values[i + 1]));
    if (alone && !std::isnan(values[i])) {
      pointKeys.push_back(keys[i]);
      pointValues.push_back(values[i]);
    }
  }
  set(PointGraph, pointKeys, pointValues);
  SmoothGraph->setVisible(Smoothing > 0);
  set(SmoothGraph, smooth.Keys, smooth.Mean);
  SigmaLow->setVisible(!sigmaLow.empty());
  SigmaHigh->setVisible(!sigmaHigh.empty());
  set(SigmaLow, sigmaLow.empty() ? std::vector<double>() : smooth.Keys, sigmaLow);
  set(SigmaHigh, sigmaHigh.empty() ? std::vector<double>() : smooth.Keys, sigmaHigh);
  for (auto [line, level] : {std::pair{AlarmLine1, Alarm1}, std::pair{AlarmLine2, Alarm2}}) {
    line->setVisible(level > 0);
    line->point1->setCoords(r.lower, level);
    line->point2->setCoords(r.upper, level);
  }
  (void)nan;
}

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

void THistoryWindow::HoverAt(double x) {
  const double t = Plot->xAxis->pixelToCoord(x);
  QString text;
  bool marked = false;
  if (const std::optional<THistoryGap> gap = Data.GapAt(t)) {
    // The end shows its date only when it differs from the start's.
    const QString from = Wall(gap->From), to = Wall(gap->To);
    const QString toShown = from.left(10) == to.left(10) ? to.mid(11) : to;
    text = gap->Counts ? tr("データなし %1–%2  (この間のカウント %3)")
                             .arg(from, toShown, Number(*gap->Counts, 0))
                       : tr("データなし %1–%2").arg(from, toShown);
  } else if (const std::optional<size_t> i = Data.Nearest(t);
             i &&
             std::fabs(Data.Points()[*i].Time - t) <= THistoryStore::Reach(Data.Points()[*i])) {
    const THistoryPoint &p = Data.Points()[*i];
    text = tr("%1  %2 cpm  %3 uSv/h").arg(Wall(p.Time), Number(p.Cpm, 1), Number(p.Dose, 3));
    double value = p.Cpm;
    if (Plot->yAxis->scaleType() == QCPAxis::stLogarithmic)
      value = std::max(value, Plot->yAxis->range().lower);
    Marker->position->setCoords(p.Time, value);
    marked = true;
  } else if (!Data.Empty()) {
    text = tr("データなし");
  }
  Readout->setText(text);
  if (Marker->visible() != marked || marked) {
    Marker->setVisible(marked);
    Plot->layer(QStringLiteral("overlay"))->replot();
  }
}

void THistoryWindow::ClearHover() {
  Readout->clear();
  if (Marker->visible()) {
    Marker->setVisible(false);
    Plot->layer(QStringLiteral("overlay"))->replot();
  }
}

void THistoryWindow::ExportVisible(const std::string &path) const {
  const QCPRange r = VisibleRange();
  try {
    Data.Export(r.lower, r.upper, path);
  } catch (const THistoryWriteError &e) {
    const QString text =
        e.Created ? tr("ファイル \"%1\" に書き込めません") : tr("ファイル \"%1\" を作成できません");
    throw std::runtime_error(text.arg(QDir::toNativeSeparators(ToQString(path))).toStdString());
  }
}

QString THistoryWindow::PictureTitle() const {
  return FolderOpened ? tr("履歴 %1").arg(QDir::toNativeSeparators(ToQString(WatchedFolder)))
                      : tr("履歴");
}

QString THistoryWindow::PictureRange() const {
  return tr("表示範囲 %1")
      .arg(QString::fromStdString(FormatTypedRange({VisibleRange().lower, VisibleRange().upper})));
}

std::vector<std::pair<QString, QColor>> THistoryWindow::PictureLegend() const {
  std::vector<std::pair<QString, QColor>> entries;
  for (const TSeries &s : SeriesSet)
    if (!s.Removed && s.Shown)
      entries.emplace_back(s.Name, s.Colour);
  if (entries.empty()) // files added without a folder of the PC's logs
    entries.emplace_back(tr("記録"), CpmGraph->pen().color());
  if (Smoothing > 0) {
    entries.emplace_back(SmoothBox->currentText(), SmoothGraph->pen().color());
    if (SigmaBand)
      entries.emplace_back(SigmaCheck->text(), SigmaHigh->brush().color());
  }
  return entries;
}

int THistoryWindow::PictureRowHeight() const {
  // Glyphs of other scripts reach beyond the font's own line.
  return fontMetrics().height() + 6;
}

QImage THistoryWindow::Picture() {
  const QPixmap plot = Plot->toPixmap(Plot->width(), Plot->height());
  const QFontMetrics metrics(font());
  const int line = PictureRowHeight();
  const QStringList stats = StatsText().split(QLatin1Char('\n'));
  const int header = PictureMargin * 2 + line * (3 + static_cast<int>(stats.size()));
  QImage image(plot.width(), plot.height() + header, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font());
  painter.setPen(Qt::black);
  auto text = [&](int row, int x, const QString &t) {
    painter.drawText(
        QPoint(x, PictureMargin + row * line + (line - metrics.height()) / 2 + metrics.ascent()),
        t);
  };
  QFont bold = font();
  bold.setBold(true);
  painter.setFont(bold);
  text(0, PictureMargin, PictureTitle());
  painter.setFont(font());
  text(1, PictureMargin, PictureRange());
  int x = PictureMargin;
  for (const auto &[name, colour] : PictureLegend()) {
    const int y = PictureMargin + 2 * line + line / 2;
    painter.fillRect(QRect(x, y - 2, 18, 4), colour);
    x += 24;
    text(2, x, name);
    x += metrics.horizontalAdvance(name) + 16;
  }
  for (int i = 0; i < stats.size(); ++i)
    text(3 + i, PictureMargin, stats[i]);
  painter.drawPixmap(0, header, plot);
  return image;
}

void THistoryWindow::SavePicture(const std::string &path) {
  if (!Picture().save(ToQString(path), "PNG"))
    throw std::runtime_error(tr("ファイル \"%1\" に書き込めません")
                                 .arg(QDir::toNativeSeparators(ToQString(path)))
                                 .toStdString());
}

QString THistoryWindow::DialogFolder() const {
  // The log folder, or the nearest folder above it that exists.
  return ToQString(NearestExistingFolder(WatchedFolder));
}

void THistoryWindow::ExportClick() {
  const QCPRange r = VisibleRange();
  const QString suggested = QString::fromStdString(FormatWallClock(r.lower).substr(0, 10) + "-" +
                                                   FormatWallClock(r.upper).substr(0, 10))
                                .remove(QLatin1Char('/')) +
                            QStringLiteral(".csv");
  const QString name = QFileDialog::getSaveFileName(this, tr("CSVで書き出し"),
                                                    QDir(DialogFolder()).filePath(suggested),
                                                    tr("CSV ファイル (*.csv)"));
  if (!name.isEmpty())
    ExportVisible(FromQString(name));
}

void THistoryWindow::PictureClick() {
  const QString name = QFileDialog::getSaveFileName(
      this, tr("画像を保存"), QDir(DialogFolder()).filePath(QStringLiteral("history.png")),
      tr("PNG 画像 (*.png)"));
  if (!name.isEmpty())
    SavePicture(FromQString(name));
}

void THistoryWindow::AddClick() {
  const QStringList names = QFileDialog::getOpenFileNames(
      this, tr("ファイルを追加…"), DialogFolder(), tr("CSV ファイル (*.csv)"));
  std::vector<std::string> paths;
  for (const QString &n : names)
    paths.push_back(FromQString(n));
  if (!paths.empty())
    AddFiles(paths);
}

void THistoryWindow::dragEnterEvent(QDragEnterEvent *event) {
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
  if (w > 0 && h > 0)
    resize(std::max(w, minimumSizeHint().width()), std::max(h, minimumSizeHint().height()));
  if (!ini.ReadString(Section, "Top", "").empty() && !ini.ReadString(Section, "Left", "").empty())
    move(ini.ReadInteger(Section, "Left", x()), ini.ReadInteger(Section, "Top", y()));
  // The alarm levels of the counter last connected, in cpm.
  const TStoredAlarmLevels levels = StoredAlarmLevels();
  Alarm1 = levels.Level1;
  Alarm2 = levels.Level2;
}

void THistoryWindow::WriteSettings() {
  // Only the window's own section; a missing settings file is not created.
  const std::string path = SettingsFilePath();
  if (!FileExists(path))
    return;
  RunHandler([&] {
    TIniFile ini(path);
    const QRect frame = geometry();
    ini.WriteInteger(Section, "Top", pos().y());
    ini.WriteInteger(Section, "Left", pos().x());
    ini.WriteInteger(Section, "Width", frame.width());
    ini.WriteInteger(Section, "Height", frame.height());
  });
}

// ---------------------------------------------------------------------------

namespace {
QPointer<THistoryWindow> open; // the one window of the menu
} // namespace

void RememberAlarmLevels(double level1, double level2) {
  StoreAlarmLevels(level1, level2);
  if (open)
    open->SetAlarmLevels(level1, level2);
}

THistoryWindow *OpenHistoryWindow(QWidget *owner, const std::string &folder) {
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
  QAction *chosen = menu.exec(globalPos);
  if (chosen == history) {
    OpenHistoryWindow(owner, SettingsLogFolder());
  } else if (chosen == folder) {
    const std::string dir = SettingsLogFolder();
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QDir(ToQString(dir.empty() ? std::string(".") : dir)).absolutePath()));
  }
}
