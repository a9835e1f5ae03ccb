#include "app/Main.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "app/AppIcon.h"
#include "app/ConfigForm.h"
#include "app/HistoryWindow.h"
#include "app/MessageBox.h"
#include "device/PortList.h"
#include "measure/DateTime.h"
#include "measure/Measure.h"
#include "monitor/HoldNotice.h"
#include "monitor/Lifetime.h"
#include "publish/Publisher.h"
#include "settings/IniFile.h"
#include "settings/Language.h"
#include "settings/MissingSettings.h"

TMainForm *MainForm = nullptr;

int FitButtonWidth(QPushButton *button, const QStringList &captions) {
  int needed = button->width();
  for (const QString &caption : captions)
    needed = std::max(needed, button->fontMetrics().horizontalAdvance(caption) + ButtonTextPadding);
  button->resize(needed, button->height());
  return needed;
}

std::optional<std::string> SettingsFileOrTerminate() {
  std::string path = SettingsFilePath();
  if (FileExists(path))
    return path;
  // No file to read the interface language from: the user's locale says it.
  const TLanguage before = CurrentLanguage();
  UseLanguage(LocaleLanguage());
  ShowMessageBox(MissingSettingsText(), MissingSettingsCaption(), TMessageIcon::Error);
  UseLanguage(before);
  TerminateApplication();
  return std::nullopt;
}

void TStaticText::mouseReleaseEvent(QMouseEvent *event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit clicked();
}

TStatusBar::TStatusBar(QWidget *parent, const std::vector<int> &widths,
                       const std::vector<Qt::Alignment> &alignments)
    : QWidget(parent) {
  int left = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    auto *panel = new QLabel(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAlignment(alignments[i] | Qt::AlignVCenter);
    panel->setContentsMargins(2, 0, 2, 0);
    const bool last = i + 1 == widths.size();
    panel->setGeometry(left, 2, last ? 294 - left : widths[i] - 2, 17);
    left += widths[i];
    Panels.push_back(panel);
  }
}

QString TStatusBar::PanelText(int panel) const {
  return Panel(panel)->text();
}

void TPortComboBox::paintEvent(QPaintEvent *) {
  // Device paths are longer than the box: show their end, which names the port.
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect text =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideLeft, text.width());
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void TStatusBar::SetCurrent(bool current) {
  for (QLabel *panel : Panels)
    panel->setEnabled(current);
}

bool TStatusBar::Current() const {
  return Panels.front()->isEnabled();
}

void TStatusBar::SetPanelText(int panel, const QString &text) {
  // An unchanged text is not painted again.
  if (Panel(panel)->text() != text)
    Panel(panel)->setText(text);
}

void TBalloonHint::ShowHint(const QPoint &screenPoint, QWidget *owner) {
  ++ShownCount;
  Point = screenPoint;
  // A window of our own rather than QToolTip, which moves the text away
  // from the point it is given.
  if (!Window) {
    Window = new QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint);
    Window->setForegroundRole(QPalette::ToolTipText);
    Window->setBackgroundRole(QPalette::ToolTipBase);
    Window->setPalette(QToolTip::palette());
    Window->setAutoFillBackground(true);
    Window->setFrameStyle(QFrame::Box | QFrame::Plain);
    Window->setMargin(4);
    Window->setTextFormat(Qt::RichText);
  }
  Window->setText(
      QStringLiteral("<b>%1</b><br>%2").arg(Title.toHtmlEscaped(), Description.toHtmlEscaped()));
  Window->adjustSize();
  Window->move(screenPoint);
  Window->show();
  QTimer::singleShot(HideAfter, Window, &QWidget::hide);
}

TMainForm::TMainForm(QWidget *owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint) {
  setWindowTitle(QStringLiteral("Ostrelle Ver.1.9"));
  setWindowIcon(AppIcon());
  setFixedSize(294, 132);
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  setFont(font);
  setAutoFillBackground(true);

  Button = new QPushButton(tr("接続"), this);
  Button->setGeometry(71, 8, 42, 21);
  connect(Button, &QPushButton::clicked, this, [this] { RunHandler([this] { ButtonClick(); }); });

  DeviceNameText = new TStaticText(QStringLiteral("Morvane Rev.1.0"), this);
  DeviceNameText->setGeometry(119, 11, 122, 18);
  QFont nameFont(QStringLiteral("Tahoma"));
  nameFont.setPixelSize(12);
  DeviceNameText->setFont(nameFont);
  DeviceNameText->setCursor(Qt::PointingHandCursor);
  connect(DeviceNameText, &TStaticText::clicked, this,
          [this] { RunHandler([this] { DeviceNameTextClick(); }); });
  // A caption longer than the design's (English) widens the button to the
  // right, and the device name moves along; the window keeps its size.
  const int grown = FitButtonWidth(Button, {tr("接続"), tr("切断")}) - 42;
  DeviceNameText->move(DeviceNameText->x() + grown, DeviceNameText->y());
  // A longer text than the design's (the English wait between reconnect
  // tries) may use the free room up to the window's edge.
  const int room = width() - 6 - DeviceNameText->x();
  if (DeviceNameText->fontMetrics().horizontalAdvance(tr("再接続待ち")) > DeviceNameText->width())
    DeviceNameText->resize(std::max(DeviceNameText->width(), room), DeviceNameText->height());

  PortComboBox = new TPortComboBox(this);
  PortComboBox->setGeometry(8, 8, 57, 21);
  // Device paths are longer than the box; let the list show them whole.
  PortComboBox->view()->setMinimumWidth(220);

  StatusBar = new TStatusBar(this, {60, 74, 70, 294 - 204},
                             {Qt::AlignHCenter, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight});
  StatusBar->setGeometry(0, 113, 294, 19);
  StatusBar->SetPanelText(0, QStringLiteral("00:00:00"));
  StatusBar->SetPanelText(1, QStringLiteral("4294967295"));
  StatusBar->SetPanelText(2, QStringLiteral("65535 cpm"));
  StatusBar->SetPanelText(3, QStringLiteral("100.000 uSv/h"));

  LogHoldText = new QLabel(this);
  LogHoldText->setGeometry(GraphLeft, GraphTop, GraphImageWidth, 30);
  LogHoldText->setForegroundRole(QPalette::ToolTipText);
  LogHoldText->setBackgroundRole(QPalette::ToolTipBase);
  LogHoldText->setAutoFillBackground(true);
  LogHoldText->setFrameStyle(QFrame::Box | QFrame::Plain);
  LogHoldText->setContentsMargins(2, 0, 2, 0);
  LogHoldText->hide();

  setTabOrder(Button, DeviceNameText);
  setTabOrder(DeviceNameText, PortComboBox);

  TrayIcon = new QSystemTrayIcon(AppIcon(), this);
  TrayIcon->setToolTip(QStringLiteral("Ostrelle"));
  TrayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
  // A right click on the icon: show the window again, or end the program.
  auto *trayMenu = new QMenu(this);
  trayMenu->addAction(tr("表示"), this, [this] { RunHandler([this] { TrayIconClick(); }); });
  trayMenu->addAction(tr("終了"), this, [this] { close(); });
  TrayIcon->setContextMenu(trayMenu);
  connect(TrayIcon, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
              RunHandler([this] { TrayIconClick(); });
          });

  BalloonHint.HideAfter = 2000;
  Monitor.SetView(this);

  // A right click anywhere opens the history menu.
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
    RunHandler([&] { ShowHistoryMenu(this, mapToGlobal(pos)); });
  });

  FormCreate();
}

TMainForm::~TMainForm() {
  if (!DestroyDone)
    FormDestroy();
}

void TMainForm::FormCreate() {
  DeviceNameText->setText(QString());
  StatusBar->SetPanelText(0, QString());
  StatusBar->SetPanelText(1, QStringLiteral("0"));
  StatusBar->SetPanelText(2, QStringLiteral("0 cpm"));
  StatusBar->SetPanelText(3, QStringLiteral("0.000 uSv/h"));
  StatusBar->SetCurrent(false); // nothing live before a connection

  GraphImage = std::make_unique<QImage>(GraphImageWidth, GraphImageHeight, QImage::Format_RGB32);
  GraphImage->fill(palette().color(QPalette::Window));

  const std::optional<std::string> path = SettingsFileOrTerminate();
  if (!path)
    return;
  // The program owns the file from here; a file it cannot read, or one
  // another program holds, ends it.
  if (!Monitor.Open(*path)) {
    TerminateApplication(1);
    return;
  }
  TIniFile ini(*path);
  // A coordinate that is not saved (or not a number) keeps the platform's
  // default placement. With both saved the window opens there; with one,
  // the window manager places the window first and the saved coordinate is
  // applied once it is on the screen.
  const std::optional<int32_t> top = TryStrToInt(ini.ReadString("Window", "Top", ""));
  const std::optional<int32_t> left = TryStrToInt(ini.ReadString("Window", "Left", ""));
  if (top && left)
    move(*left, *top);
  else if (top || left)
    PendingPosition = {left, top};

  PortComboBox->clear();
  const TPortChoice choice = ChoosePort(ini);
  for (const std::string &name : choice.Ports) {
    PortComboBox->addItem(QString::fromStdString(name));
    PortComboBox->setItemData(PortComboBox->count() - 1, QString::fromStdString(name),
                              Qt::ToolTipRole);
  }
  PortComboBox->setCurrentIndex(choice.Index);
}

void TMainForm::FormDestroy() {
  DestroyDone = true;
  // Back to the file read at start-up, even if the other place has a file
  // by now; a file removed since is not created again.
  const std::string path = Monitor.SettingsPath();
  if (!path.empty() && FileExists(path)) {
    // A file that cannot be written is reported; the reader is still stopped.
    RunHandler([&] {
      TIniFile ini(path);
      ini.WriteInteger("Window", "Top", y());
      ini.WriteInteger("Window", "Left", x());
      ini.WriteInteger("Port", "COM", PortComboBox->currentIndex() + 1);
    });
  }
  // Also a reader that has ended on its own but whose end has not been
  // handled yet: its handler must run while the window's controls exist.
  Monitor.Shutdown();
}

std::string TMainForm::SelectedPort() const {
  return PortComboBox->currentText().toStdString();
}

void TMainForm::ButtonClick() {
  if (Monitor.State() != TMonitor::TState::Disconnected) {
    Monitor.Stop();
    return;
  }
  Monitor.Connect(SelectedPort());
}

void TMainForm::ConnectAtStart() {
  Monitor.ConnectAtStart(SelectedPort());
}

void TMainForm::DeviceNameTextClick() {
  // The dialog reads and writes the counter's settings itself.
  if (Monitor.Counter().Connected != 0 && ConfigForm)
    ConfigForm->exec();
}

void TMainForm::ConnectRequested() {
  BalloonHint.Title = tr("接続中");
  BalloonHint.Description = tr("しばらくお待ちください。");
  // The client rectangle's right and bottom lie just outside it.
  const QRect r = Button->rect();
  const int right = r.left() + r.width(), bottom = r.top() + r.height();
  BalloonHint.ShowHint(Button->mapToGlobal(QPoint((r.left() + right) / 2, (r.top() + bottom) / 2)),
                       Button);
}

void TMainForm::ConnectionChanged() {
  const TMonitor::TState state = Monitor.State();
  const bool disconnected = state == TMonitor::TState::Disconnected;
  PortComboBox->setEnabled(disconnected);
  Button->setText(disconnected ? tr("接続") : tr("切断"));
  QString name = Monitor.DeviceName();
  if (state == TMonitor::TState::Waiting ||
      (name.isEmpty() && state == TMonitor::TState::Connecting && Monitor.Reconnecting()))
    name = tr("再接続待ち");
  DeviceNameText->setText(name);
  // The panels keep the last values, greyed, while they are not live.
  StatusBar->SetCurrent(state == TMonitor::TState::Connecting ||
                        state == TMonitor::TState::Connected);
}

void TMainForm::MeasurementStarted() {
  StatusBar->SetPanelText(1, QStringLiteral("0"));
  StatusBar->SetPanelText(2, QStringLiteral("0 cpm"));
  StatusBar->SetPanelText(3, QStringLiteral("0.000 uSv/h"));
  StatusBar->SetCurrent(true);
}

void TMainForm::TimerTimer(const TSecondValues &values) {
  StatusBar->SetPanelText(0, QString::fromStdString(TimeToStr(values.Time)));
  StatusBar->SetPanelText(1, QString::fromStdString(CountText(values.Count)));
  StatusBar->SetPanelText(2, QString::fromStdString(CpmText(values.Cpm)));
  StatusBar->SetPanelText(3, QString::fromStdString(DoseText(values.Dose)));
  // Only the graph is drawn at once; the panels whose text changed are
  // painted with it.
  if (!InTray())
    repaint(QRect(GraphLeft, GraphTop, GraphImageWidth, GraphImageHeight));
}

void TMainForm::FormPaint() {
  if (!GraphImage)
    return;
  const TMeasurement &m = Monitor.Measurement();
  if (!GraphPainter.Paint(*GraphImage, m.ViewData, m.YStep, palette().color(QPalette::Window)))
    return; // nothing to show yet
  QPainter painter(this);
  painter.drawImage(GraphLeft, GraphTop, *GraphImage);
}

void TMainForm::Notify(const TNotice &notice) {
  // One line on standard error as well, for a service manager's journal.
  if (notice.AlsoOnStandardError)
    PublishReport(notice.Text);
  ShowMessageBox(notice.Text, notice.Caption, notice.Icon);
}

void TMainForm::AlarmLevelsKnown(double level1, double level2) {
  RememberAlarmLevels(level1, level2); // stored already: draws them in an open history window
}

void TMainForm::SettingsMissing() {
  SettingsFileOrTerminate();
}

void TMainForm::LogHoldChanged(const THoldChange &change) {
  const THoldNotice notice = DescribeHoldChange(change);
  PrintMessageLine(notice.Text, notice.Caption);
  if (!change.Holding) {
    LogHoldText->hide();
    LogHoldText->setToolTip(QString());
    return;
  }
  // The reason in full and as much of the path as fits, its end naming the
  // file; the whole text on hovering.
  LogHoldText->setText(tr("ログを保留中: %1").arg(notice.Why) + QLatin1Char('\n') +
                       LogHoldText->fontMetrics().elidedText(
                           notice.Path, Qt::ElideLeft, LogHoldText->contentsRect().width() - 2));
  LogHoldText->setToolTip(notice.Text);
  LogHoldText->show();
}

void TMainForm::paintEvent(QPaintEvent *event) {
  QWidget::paintEvent(event);
  if (PendingPosition) {
    // First painted: placed by the window manager by now.
    QTimer::singleShot(0, this, [this] {
      if (!PendingPosition)
        return;
      const auto [left, top] = *PendingPosition;
      PendingPosition.reset();
      move(left.value_or(x()), top.value_or(y()));
    });
  }
  RunHandler([this] { FormPaint(); });
}

void TMainForm::closeEvent(QCloseEvent *event) {
  // Closing the main window ends the program; a wait for the device under
  // way must not hold the exit up.
  Monitor.Close();
  QWidget::closeEvent(event);
}
