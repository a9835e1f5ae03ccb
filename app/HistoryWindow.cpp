// The history window's frame: its controls and their layout, the range
// shown (buttons, steps, typed ranges, back and forward), files added by
// the dialog or dropped, and its place in the settings file. The plot,
// the series, the status line and the exports have files of their own.
#include "app/HistoryWindow.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/FlowLayout.h"
#include "app/HistoryPlot.h"
#include "app/MessageBox.h"
#include "history/HistorySettings.h"
#include "history/TypedRange.h"
#include "settings/IniFile.h"

namespace {

const char *const Section = "History";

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

THistoryWindow::THistoryWindow(QWidget *parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(tr("履歴"));
  setAcceptDrops(true);
  resize(900, 520);

  // The controls in groups that wrap to another row when the window is
  // narrow (a small screen, or a large scale): the range buttons; the
  // value axis and the smoothing; the range field; the files.
  Controls = new QWidget(this);
  auto *flow = new TFlowLayout(Controls, 8);
  auto group = [&] {
    auto *box = new QWidget(Controls);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    flow->addWidget(box);
    return std::pair{box, row};
  };
  auto [navigation, buttons] = group();
  auto addButton = [&](QHBoxLayout *row, const QString &text) {
    auto *b = new QPushButton(text, row->parentWidget());
    row->addWidget(b);
    return b;
  };
  BackButton = addButton(buttons, QStringLiteral("◀"));
  BackButton->setToolTip(tr("前の期間"));
  ForwardButton = addButton(buttons, QStringLiteral("▶"));
  ForwardButton->setToolTip(tr("次の期間"));
  for (QPushButton *b : {BackButton, ForwardButton})
    b->setMaximumWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("◀")) + 24);
  DayButton = addButton(buttons, tr("1日"));
  WeekButton = addButton(buttons, tr("1週間"));
  MonthButton = addButton(buttons, tr("1か月"));
  YearButton = addButton(buttons, tr("1年"));
  AllButton = addButton(buttons, tr("全期間"));

  auto [view, viewRow] = group();
  ScaleBox = new QComboBox(view);
  ScaleBox->addItem(tr("目盛 自動"));
  ScaleBox->addItem(tr("線形目盛"));
  ScaleBox->addItem(tr("対数目盛"));
  ScaleBox->setToolTip(tr("自動: 描く値が2桁 (100倍) を超えて広がるときは対数目盛、ほかは線形"));
  SmoothBox = new QComboBox(view);
  SmoothBox->addItem(tr("平滑化なし"));
  SmoothBox->addItem(tr("移動平均 10分"));
  SmoothBox->addItem(tr("移動平均 1時間"));
  SmoothBox->addItem(tr("移動平均 1日"));
  SigmaCheck = new QCheckBox(tr("±2σ"), view);
  SigmaCheck->setToolTip(
      tr("移動平均の計数誤差 (カウントの平方根) の2倍の幅 (移動平均を選ぶと使えます)"));
  SigmaCheck->setEnabled(false);
  viewRow->addWidget(ScaleBox);
  viewRow->addWidget(SmoothBox);
  viewRow->addWidget(SigmaCheck);

  auto [range, rangeRow] = group();
  RangeEdit = new QLineEdit(range);
  RangeEdit->setToolTip(
      tr("表示する範囲: 日時を入力して Enter (例 2024/05/01 06:00 – 2024/05/02)"));
  RangeEdit->setMinimumWidth(RangeEdit->fontMetrics().horizontalAdvance(
                                 QStringLiteral("0000/00/00 00:00 – 0000/00/00 00:00")) +
                             16);
  RangeError = new QLabel(range);
  RangeError->setStyleSheet(QStringLiteral("color: #c00000"));
  RangeError->setVisible(false);
  rangeRow->addWidget(RangeEdit);
  rangeRow->addWidget(RangeError);

  auto [files, fileRow] = group();
  AddButton = addButton(fileRow, tr("ファイルを追加…"));
  ExportButton = addButton(fileRow, tr("CSVで書き出し"));
  PictureButton = addButton(fileRow, tr("画像を保存"));
  (void)navigation;
  (void)files;

  CreatePlot();

  SeriesPanel = new QWidget(this);
  SeriesView = new QListWidget(SeriesPanel);
  SeriesView->setToolTip(tr("チェックを外した系列は描かず、統計と書き出しにも入れません"));
  RemoveButton = new QPushButton(tr("一覧から外す"), SeriesPanel);
  RemoveButton->setToolTip(tr("選んだ系列を一覧から外します (開いたフォルダは外せません)"));
  RemoveButton->setEnabled(false);
  auto *seriesLayout = new QVBoxLayout(SeriesPanel);
  seriesLayout->setContentsMargins(0, 0, 0, 0);
  seriesLayout->addWidget(SeriesView, 1);
  seriesLayout->addWidget(RemoveButton);
  // Narrower in a narrow window, so the plot keeps its room.
  SeriesPanel->setMinimumWidth(120);
  SeriesPanel->setMaximumWidth(190);
  SeriesPanel->setVisible(false);

  StatsLabel = new QLabel(this);
  // Whatever the figures, the status line never widens the window.
  StatsLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // While files are read: "reading n files…" and how far, in the bar.
  Progress = new QProgressBar(this);
  Progress->setVisible(false);
  StatusBar = new QStatusBar(this);
  StatusBar->setSizeGripEnabled(true);
  StatusBar->addWidget(StatsLabel, 1);
  StatusBar->addPermanentWidget(Progress);
  // Lines and files that could not be read: a row of their own above the
  // status line, shown while there are any, so no figures squeeze them out;
  // the details are in their tooltips.
  NoticeRow = new QWidget(this);
  UnreadableLabel = new QLabel(NoticeRow);
  FailedLabel = new QLabel(NoticeRow);
  for (QLabel *label : {UnreadableLabel, FailedLabel}) {
    label->setStyleSheet(QStringLiteral("color: #a04000"));
    label->setVisible(false);
  }
  // The count is short; the names take the rest of the row and never widen
  // the window.
  FailedLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto *notices = new QHBoxLayout(NoticeRow);
  notices->setContentsMargins(0, 0, 0, 0);
  notices->addWidget(UnreadableLabel);
  notices->addSpacing(12);
  notices->addWidget(FailedLabel, 1);
  NoticeRow->setVisible(false);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 0);
  layout->setSpacing(4);
  layout->addWidget(Controls);
  auto *plotRow = new QHBoxLayout;
  plotRow->addWidget(Plot, 1);
  plotRow->addWidget(SeriesPanel);
  layout->addLayout(plotRow, 1);
  layout->addWidget(NoticeRow);
  layout->addWidget(StatusBar);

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
    if (index < Set.Size() && Set[index].Shown != (item->checkState() == Qt::Checked))
      ShowSeries(index, item->checkState() == Qt::Checked);
  });
  connect(SeriesView, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
    const int index = item ? item->data(Qt::UserRole).toInt() : -1;
    RemoveButton->setEnabled(index >= 0 && !Set[static_cast<size_t>(index)].Followed);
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
  connect(ScaleBox, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0 && index <= 2)
      SetScale(static_cast<TScale>(index));
  });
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
          [this](QMouseEvent *event) { HoverAt(event->position()); });
  connect(Plot, &THistoryPlot::left, this, [this] { ClearHover(); });
  // Every change of the visible range, whoever makes it, updates the
  // figures at once; the right axis follows the left.
  connect(Plot->xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, [this] {
    RangeMoved();
    UpdateStatus();
    // The field follows the view unless the user is typing into it (or
    // there is nothing to show).
    if (!Blank && (!RangeEdit->hasFocus() || !RangeEdit->isModified())) {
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
  Loader.OnLoaded = [this](std::vector<THistoryFile> files) {
    FilesToRead -= std::min(FilesToRead, files.size());
    // Batches are loaded in the order asked for.
    std::optional<size_t> folder;
    if (!Batches.empty()) {
      folder = Batches.front();
      Batches.pop_front();
    }
    TakeLoaded(std::move(files), folder);
  };

  ReadSettings();
  FitScreen();
  SetRange(WallClockSeconds(2000, 1, 1, 0, 0), WallClockSeconds(2000, 1, 2, 0, 0));
  ViewSteps.Reset({VisibleRange().lower, VisibleRange().upper});
  UpdateStatus();
}

THistoryWindow::~THistoryWindow() {
  if (isVisible())
    WriteSettings();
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
  if (Set.Empty())
    return;
  const double end = Set.LastTime();
  SetRange(end - seconds, end);
}

void THistoryWindow::ShowAll() {
  if (Set.Empty())
    return;
  // From the start of the first line's period: by the range rule a range
  // holds the lines that end after its start, so the first line is in, and
  // the span before it (◀) holds none of these lines.
  double t0 = Set.FirstStart(), t1 = Set.LastTime();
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

void THistoryWindow::FitScreen() {
  // Never larger than the screen (at 200 % a 1280 x 800 screen is 640 x 400
  // of the window's pixels), with room for the window's frame.
  const QScreen *s = screen();
  if (!s)
    return;
  const QSize room = s->availableGeometry().size() - QSize(8, 32);
  resize(size().boundedTo(room).expandedTo(minimumSizeHint().boundedTo(room)));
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
