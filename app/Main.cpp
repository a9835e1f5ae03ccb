#include "app/Main.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "app/AppIcon.h"
#include "app/HistoryWindow.h"
#include "app/MessageBox.h"
#include "device/PortList.h"
#include "device/Serial.h"
#include "measure/DateTime.h"
#include "measure/Graph.h"
#include "publish/Publisher.h"
#include "settings/IniFile.h"
#include "settings/Language.h"

TMainForm *MainForm = nullptr;

int FitButtonWidth(QPushButton *button, const QStringList &captions) {
  int needed = button->width();
  for (const QString &caption : captions)
    needed = std::max(needed, button->fontMetrics().horizontalAdvance(caption) + ButtonTextPadding);
  button->resize(needed, button->height());
  return needed;
}

namespace {
bool TerminateRequested = false;
}

void TerminateApplication() {
  TerminateRequested = true;
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool ApplicationTerminated() {
  return TerminateRequested;
}

std::string SampleSettingsPath() {
  // Installed by the package; else the source tree's, above the build folder.
  const std::string installed = "/usr/share/doc/ostrelle/ostrelle.sample.ini";
  const QString source =
      QFileInfo(ToQString(ExeSettingsFilePath())).absolutePath() + "/../docs/ostrelle.sample.ini";
  if (!FileExists(installed) && QFileInfo(source).isFile())
    return FromQString(QDir::cleanPath(source));
  return installed;
}

QString MissingSettingsText() {
  QString text = QCoreApplication::translate("TMainForm", "設定ファイルを読めません") +
                 QLatin1Char('\n') +
                 QCoreApplication::translate("TMainForm", "次の場所を探しました:");
  const std::vector<std::string> places =
      SettingsFileOverride().empty()
          ? std::vector<std::string>{ExeSettingsFilePath(), UserSettingsFilePath()}
          : std::vector<std::string>{SettingsFileOverride()};
  for (const std::string &place : places)
    if (!place.empty())
      text += QStringLiteral("\n  ") + QDir::toNativeSeparators(ToQString(place));
  text += QLatin1Char('\n') +
          QCoreApplication::translate("TMainForm",
                                      "見本 %1 をどちらかの場所にコピーして編集してください")
              .arg(QDir::toNativeSeparators(ToQString(SampleSettingsPath())));
  return text;
}

std::optional<std::string> SettingsFileOrTerminate() {
  std::string path = SettingsFilePath();
  if (FileExists(path))
    return path;
  // No file to read the interface language from: the user's locale says it.
  const TLanguage before = CurrentLanguage();
  UseLanguage(LocaleLanguage());
  ShowMessageBox(MissingSettingsText(), QCoreApplication::translate("TMainForm", "環境エラー"),
                 TMessageIcon::Error);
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

  Timer = new TTimer(this);
  Timer->setInterval(1);
  Timer->setTimerType(Qt::PreciseTimer);
  connect(Timer, &QTimer::timeout, this, [this] { RunHandler([this] { TimerTimer(); }); });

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
  LogBacklog.OnHoldChange = [this](const THoldChange &change) {
    RunHandler([&] { LogHoldChanged(change); });
  };

  setTabOrder(Button, DeviceNameText);
  setTabOrder(DeviceNameText, PortComboBox);

  IdThreadComponent = new TIdThreadComponent(this);
  IdThreadComponent->OnBeforeRun = [this] { IdThreadComponentBeforeRun(); };
  IdThreadComponent->OnRun = [this] { IdThreadComponentRun(); };
  IdThreadComponent->OnTerminate = [this] { RunHandler([this] { IdThreadComponentTerminate(); }); };
  IdThreadComponent->OnTerminateRequested = [this] { AbortPort(PortNumber); };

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

  ReconnectTimer = new QTimer(this);
  ReconnectTimer->setSingleShot(true);
  connect(ReconnectTimer, &QTimer::timeout, this,
          [this] { RunHandler([this] { ReconnectTimerTimer(); }); });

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
  SettingsPath = *path;
  // Copies that a run killed while writing the file back left beside it.
  RemoveStaleSiblings(SettingsPath, std::time(nullptr));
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
  ApplyPublishSettings(ini);

  PortComboBox->clear();
  std::vector<std::string> ports = ListSerialPorts(ExtraPortPaths(ini));
  // A named device is the port, present or not; without one the saved
  // position chooses.
  const std::string device = ini.ReadString("Port", "Device", "");
  const int deviceIndex = device.empty() ? -1 : PlaceDevice(ports, device);
  for (const std::string &name : ports) {
    PortComboBox->addItem(QString::fromStdString(name));
    PortComboBox->setItemData(PortComboBox->count() - 1, QString::fromStdString(name),
                              Qt::ToolTipRole);
  }
  PortComboBox->setCurrentIndex(
      deviceIndex >= 0
          ? deviceIndex
          : SelectedIndexForSaved(ini.ReadInteger("Port", "COM", 0), PortComboBox->count()));
  AutoConnect = ini.ReadBool("Port", "AutoConnect", false);
  Reconnector.Seconds = ini.ReadInteger("Port", "Reconnect", 0);
}

void TMainForm::FormDestroy() {
  DestroyDone = true;
  // Back to the file read at start-up, even if the other place has a file
  // by now; a file removed since is not created again.
  const std::string path = SettingsPath;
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
  IdThreadComponent->TerminateAndWaitFor();
  // The component outlives this object (the base class destroys it), and its
  // destructor asks the thread to stop again: nothing of ours may run then.
  IdThreadComponent->OnTerminate = nullptr;
  IdThreadComponent->OnTerminateRequested = nullptr;
  IdThreadComponent->OnBeforeRun = nullptr;
  IdThreadComponent->OnRun = nullptr;
  if (LogBacklog.Waiting() != 0)
    SaveHeldLogLines();
}

void TMainForm::ApplyPublishSettings(const TIniFile &ini) {
  QString problem;
  Publisher = UpdatePublisher(std::move(Publisher), ini, &problem);
  // Said once, not again at every 接続 while the section stays as it is.
  if (problem == PublishProblem)
    return;
  PublishProblem = problem;
  if (problem.isEmpty())
    return;
  // One line on standard error either way: the box itself is that line
  // when boxes go there.
  if (!MessageBoxesToStandardError())
    PublishReport(problem);
  ShowMessageBox(problem, tr("MQTT 設定エラー"), TMessageIcon::Error);
}

void TMainForm::SaveHeldLogLines() {
  // Log lines still waiting for their files are not dropped silently: they
  // go beside the settings file, and the user is told where.
  const std::string folder = FromQString(QFileInfo(ToQString(SettingsPath)).absolutePath());
  const std::string path = UnsavedLogPath(folder, Now());
  const TLogBacklog::TExitResult result = LogBacklog.SaveAtExit(path);
  if (result.Unwritten == 0)
    return;
  const QString text =
      result.Rescued ? tr("ログファイルに書き込めなかった %n 行を次のファイルに保存しました\n%1",
                          nullptr, static_cast<int>(result.Unwritten))
                           .arg(QDir::toNativeSeparators(ToQString(path)))
                     : tr("ログファイルに書き込めなかった %n 行を保存できませんでした", nullptr,
                          static_cast<int>(result.Unwritten));
  ShowMessageBox(text, tr("ログ保存エラー"), TMessageIcon::Warning);
}

void TMainForm::LogHoldChanged(const THoldChange &change) {
  if (!change.Holding) {
    QString text = tr("保留していた %n 行をログファイルに書き込みました", nullptr,
                      static_cast<int>(change.Written));
    if (change.Dropped != 0)
      text += QLatin1Char(' ') + tr("(保留しきれなかった古い %n 行は失われました)", nullptr,
                                    static_cast<int>(change.Dropped));
    std::fprintf(stderr, "%s\n", MessageLine(text, tr("ログ保存再開")).c_str());
    std::fflush(stderr);
    LogHoldText->hide();
    LogHoldText->setToolTip(QString());
    return;
  }
  QString why;
  switch (change.Problem) {
  case TWriteProblem::NoSpace:
    why = tr("ディスクに空きがありません");
    break;
  case TWriteProblem::NotPermitted:
    why = tr("書き込む権限がありません");
    break;
  case TWriteProblem::ReadOnly:
    why = tr("読み取り専用の場所です");
    break;
  case TWriteProblem::FolderInTheWay:
    why = tr("同じ名前のフォルダがあります");
    break;
  case TWriteProblem::NoFolder:
    why = tr("フォルダがありません");
    break;
  case TWriteProblem::TooLarge:
    why = tr("ファイルが大きすぎます");
    break;
  case TWriteProblem::Other:
    why = tr("システムエラー %1").arg(change.SystemError);
    break;
  }
  const QString path = QDir::toNativeSeparators(ToQString(change.Path));
  const QString text = tr("ログファイルに書き込めません: %1: %2").arg(path, why) +
                       QLatin1Char('\n') + tr("書き込めるようになるまで行を保留します");
  std::fprintf(stderr, "%s\n", MessageLine(text, tr("ログ保存エラー")).c_str());
  std::fflush(stderr);
  // The reason in full and as much of the path as fits, its end naming the
  // file; the whole text on hovering.
  LogHoldText->setText(tr("ログを保留中: %1").arg(why) + QLatin1Char('\n') +
                       LogHoldText->fontMetrics().elidedText(
                           path, Qt::ElideLeft, LogHoldText->contentsRect().width() - 2));
  LogHoldText->setToolTip(text);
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
  Closing = true;
  QWidget::closeEvent(event);
}
