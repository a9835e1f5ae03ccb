#include "app/Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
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
#include "monitor/WriteBack.h"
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

  // The top row: the port list, 接続 and the device name. The device name
  // keeps the room of the counter's name, the button that of its longer
  // caption, and the port list takes the rest, so that a device path shows
  // as much as it can.
  constexpr int margin = 8, gap = 4, right = 2;
  DeviceNameText = new TStaticText(QString(), this);
  QFont nameFont(QStringLiteral("Tahoma"));
  nameFont.setPixelSize(12);
  DeviceNameText->setFont(nameFont);
  DeviceNameText->setCursor(Qt::PointingHandCursor);
  // Two lines where one does not do: the wait between reconnect tries in
  // English, a long port waited for.
  DeviceNameText->setWordWrap(true);
  const int nameWidth =
      DeviceNameText->fontMetrics().horizontalAdvance(QStringLiteral("Morvane Rev.1.3")) + 2;
  DeviceNameText->setGeometry(width() - right - nameWidth, 2, nameWidth, 32);
  connect(DeviceNameText, &TStaticText::clicked, this,
          [this] { RunHandler([this] { DeviceNameTextClick(); }); });

  Button = new QPushButton(tr("接続"), this);
  Button->resize(42, 21);
  const int buttonWidth = FitButtonWidth(Button, {tr("接続"), tr("切断")});
  Button->move(DeviceNameText->x() - gap - buttonWidth, 8);
  Button->installEventFilter(this);
  connect(Button, &QPushButton::clicked, this, [this] { RunHandler([this] { ButtonClick(); }); });

  PortComboBox = new TPortComboBox(this);
  PortComboBox->setGeometry(margin, 8, Button->x() - gap - margin, 21);

  StatusBar = new TStatusBar(this, {60, 74, 70, 294 - 204},
                             {Qt::AlignHCenter, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight});
  StatusBar->setGeometry(0, 113, 294, 19);
  StatusBar->SetPanelText(0, QStringLiteral("00:00:00"));
  StatusBar->SetPanelText(1, QStringLiteral("4294967295"));
  StatusBar->SetPanelText(2, QStringLiteral("65535 cpm"));
  StatusBar->SetPanelText(3, QStringLiteral("100.000 uSv/h"));

  LogHoldText = new QLabel(this);
  LogHoldText->setGeometry(GraphLeft, GraphTop, GraphImageWidth, 44);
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
  TrayTipTimer.setSingleShot(true);
  connect(&TrayTipTimer, &QTimer::timeout, this, [this] { SetTrayToolTip(); });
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
  PortComboBox->FitList();
}

void TMainForm::FormDestroy() {
  DestroyDone = true;
  // Back to the file read at start-up, even if the other place has a file
  // by now; a file removed since is not created again.
  const std::string path = Monitor.SettingsPath();
  if (!path.empty() && FileExists(path)) {
    // A file that cannot be written is reported; the reader is still stopped.
    RunHandler([&] {
      if (const std::optional<TNotice> failed =
              WriteBackSettings(path, {{"Window", "Top", y()},
                                       {"Window", "Left", x()},
                                       {"Port", "COM", PortComboBox->currentIndex() + 1}}))
        ShowMessageBox(failed->Text, failed->Caption, failed->Icon);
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
  const bool meantToStop = PressedOnStop;
  PressedOnStop = true; // a click without a press of its own (the keyboard, a call)
  if (Monitor.State() != TMonitor::TState::Disconnected) {
    if (!meantToStop && Monitor.State() == TMonitor::TState::Connecting)
      return;
    Monitor.Stop();
    return;
  }
  Monitor.Connect(SelectedPort());
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == Button) {
    // What the user saw on the button when pressing it.
    if (event->type() == QEvent::Paint)
      StopPainted = Monitor.State() != TMonitor::TState::Disconnected;
    else if (event->type() == QEvent::MouseButtonPress ||
             event->type() == QEvent::MouseButtonDblClick || event->type() == QEvent::KeyPress)
      PressedOnStop = StopPainted;
  }
  return QWidget::eventFilter(watched, event);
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
  QString whole; // the whole text, where the place shows less
  if (state == TMonitor::TState::Waiting ||
      (name.isEmpty() && state == TMonitor::TState::Connecting && Monitor.Reconnecting())) {
    name = tr("再接続待ち");
  } else if (name.isEmpty() && state == TMonitor::TState::Connecting) {
    name = ConnectingText();
    whole = tr("%1 に接続中").arg(QString::fromStdString(Monitor.Port()));
  }
  DeviceNameText->setText(name);
  DeviceNameText->setToolTip(whole);
  TrayToolTipChanged();
  // The panels keep the last values, greyed, while they are not live.
  StatusBar->SetCurrent(state == TMonitor::TState::Connecting ||
                        state == TMonitor::TState::Connected);
}

QString TMainForm::ConnectingText() const {
  const QString port = QString::fromStdString(Monitor.Port());
  const QFontMetrics metrics = DeviceNameText->fontMetrics();
  const int room = DeviceNameText->contentsRect().width();
  const QString line = tr("%1 に接続中").arg(port);
  if (metrics.horizontalAdvance(line) <= room)
    return line;
  // On two lines, the port on its own elided in its middle: both the start
  // and the end of a device path tell which one it is.
  const QString form = tr("%1\nに接続中");
  QString portLine;
  for (const QString &part : form.split(QLatin1Char('\n')))
    if (part.contains(QLatin1String("%1")))
      portLine = part;
  const int rest = metrics.horizontalAdvance(QString(portLine).remove(QLatin1String("%1")));
  return form.arg(metrics.elidedText(port, Qt::ElideMiddle, room - rest));
}

void TMainForm::MeasurementStarted() {
  StatusBar->SetPanelText(1, QStringLiteral("0"));
  StatusBar->SetPanelText(2, QStringLiteral("0 cpm"));
  StatusBar->SetPanelText(3, QStringLiteral("0.000 uSv/h"));
  StatusBar->SetCurrent(true);
  ValuesKnown = false; // the last connection's are not this one's
}

void TMainForm::TimerTimer(const TSecondValues &values) {
  StatusBar->SetPanelText(0, QString::fromStdString(TimeToStr(values.Time)));
  StatusBar->SetPanelText(1, QString::fromStdString(CountText(values.Count)));
  StatusBar->SetPanelText(2, QString::fromStdString(CpmText(values.Cpm)));
  StatusBar->SetPanelText(3, QString::fromStdString(DoseText(values.Dose)));
  LastValues = values;
  ValuesKnown = true;
  // Only the graph is drawn at once; the panels whose text changed are
  // painted with it.
  if (!InTray())
    repaint(QRect(GraphLeft, GraphTop, GraphImageWidth, GraphImageHeight));
  else
    TrayToolTipChanged();
  // The lines held meanwhile, while the notice is up.
  if (!LogHoldText->isHidden() && Monitor.Backlog().Waiting() != HeldShown)
    ShowHoldNotice();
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
  ShowAlarmLevelsInHistory(level1, level2);
}

void TMainForm::SettingsMissing() {
  SettingsFileOrTerminate();
}

void TMainForm::LogHoldChanged(const THoldChange &change) {
  const THoldNotice notice = DescribeHoldChange(change, Monitor.Backlog().Waiting());
  PrintMessageLine(notice.Text, notice.Caption);
  if (!change.Holding) {
    LogHoldText->hide();
    LogHoldText->setToolTip(QString());
    // Lines lost past the bound are not just news of the journal: the
    // user is told here, once.
    if (change.Dropped != 0)
      ShowMessageBox(notice.Text, notice.Caption, TMessageIcon::Warning);
    return;
  }
  HeldSince = change;
  ShowHoldNotice();
}

void TMainForm::ShowHoldNotice() {
  HeldShown = Monitor.Backlog().Waiting();
  const THoldNotice notice = DescribeHoldChange(HeldSince, HeldShown);
  LogHoldText->ensurePolished(); // its frame, before its room is measured
  // How many lines wait and why, as much of the path as fits (its end names
  // the file) and what to do; the whole text on hovering.
  const int room = LogHoldText->contentsRect().width() - 2;
  const QFontMetrics metrics = LogHoldText->fontMetrics();
  LogHoldText->setText(
      metrics.elidedText(
          tr("ログ保留中 (%n 行): %1", nullptr, static_cast<int>(HeldShown)).arg(notice.Why),
          Qt::ElideRight, room) +
      QLatin1Char('\n') + metrics.elidedText(notice.Path, Qt::ElideLeft, room) + QLatin1Char('\n') +
      metrics.elidedText(notice.Advice, Qt::ElideRight, room));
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
