#include "monitor/Monitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <exception>

#include "config/LogDownload.h"
#include "device/Serial.h"
#include "measure/DateTime.h"
#include "monitor/MonitorView.h"
#include "publish/Publisher.h"
#include "settings/IniFile.h"
#include "settings/MissingSettings.h"
#include "settings/SettingsRefusal.h"

TMonitor::TMonitor(QObject *parent) : QObject(parent), Link(IdThreadComponent) {
  Timer.setInterval(1);
  Timer.setTimerType(Qt::PreciseTimer);
  connect(&Timer, &QTimer::timeout, this, [this] { Guard([this] { TimerTimer(); }); });

  ReconnectTimer.setSingleShot(true);
  connect(&ReconnectTimer, &QTimer::timeout, this,
          [this] { Guard([this] { ReconnectTimerTimer(); }); });

  IdThreadComponent.OnBeforeRun = [this] { IdThreadComponentBeforeRun(); };
  IdThreadComponent.OnRun = [this] { IdThreadComponentRun(); };
  IdThreadComponent.OnTerminate = [this] { Guard([this] { IdThreadComponentTerminate(); }); };
  IdThreadComponent.OnTerminateRequested = [this] { AbortPort(Link.Port); };
  // Wakes WaitForRequest, which sleeps until an event arrives. An event that
  // carries nothing and that nothing of ours reads (QObject ignores it): the
  // request slot itself is the hand-over, under its own atomics.
  Link.OnRequestChanged = [this] { QCoreApplication::postEvent(this, new QEvent(QEvent::None)); };

  LogBacklog.OnHoldChange = [this](const THoldChange &change) {
    if (change.Holding)
      HeldFile = change.Path;
    if (View)
      View->LogHoldChanged(change);
  };
}

TMonitor::~TMonitor() {
  if (!ShutDown) {
    // Nothing is told any more: whoever showed it may be gone.
    View = nullptr;
    Shutdown();
  }
}

void TMonitor::Guard(const std::function<void()> &handler) {
  // An error that escapes a handler is told, and the program goes on.
  try {
    handler();
  } catch (const std::exception &e) {
    Tell({QString::fromUtf8(e.what()), QStringLiteral("Ostrelle"), TMessageIcon::Error});
  }
}

bool TMonitor::Open(const std::string &settingsPath) {
  const TIniFile ini(settingsPath);
  if (ini.Problem() != TIniProblem::None) {
    // Never defaults in its place: they would open another port.
    Tell({IniProblemLine(settingsPath, ini.Problem()), MissingSettingsCaption(),
          TMessageIcon::Error});
    return false;
  }
  if (SettingsLock.TakeFile(settingsPath) != TOwnerLock::TState::Taken) {
    Tell({OwnerLockLine(SettingsLock), MissingSettingsCaption(), TMessageIcon::Error});
    return false;
  }
  // Copies that a run killed while writing the file back left beside it:
  // no other program writes it now.
  RemoveStaleSiblings(settingsPath);
  SettingsFile = settingsPath;
  ApplyPublishSettings(ini);
  AutoConnectSetting = ini.ReadBool("Port", "AutoConnect", false);
  Reconnector.Seconds = ini.ReadInteger("Port", "Reconnect", 0);
  return true;
}

bool TMonitor::ClaimLogFolder(bool save, const std::string &folder) {
  if (!save)
    return true; // nothing is written
  if (FolderLock.State() == TOwnerLock::TState::Taken && FolderLock.Place() == folder)
    return true;
  FolderLock.Release();
  const TOwnerLock::TState state = FolderLock.TakeFolder(folder);
  if (state == TOwnerLock::TState::Taken || state == TOwnerLock::TState::NoFolder)
    return true; // a folder still to be made is claimed once it is
  Tell({OwnerLockLine(FolderLock), MissingSettingsCaption(), TMessageIcon::Error});
  return false;
}

void TMonitor::Shutdown() {
  ShutDown = true;
  Closing = true;
  // Also a reader that has ended on its own but whose end has not been
  // handled yet: its handler runs here.
  IdThreadComponent.TerminateAndWaitFor();
  // The component's destructor asks the thread to stop again: nothing of
  // ours may run then.
  IdThreadComponent.OnTerminate = nullptr;
  IdThreadComponent.OnTerminateRequested = nullptr;
  IdThreadComponent.OnBeforeRun = nullptr;
  IdThreadComponent.OnRun = nullptr;
  Timer.stop();
  ReconnectTimer.stop();
  if (LogBacklog.Waiting() != 0)
    SaveHeldLogLines();
}

void TMonitor::Tell(const TNotice &notice) {
  if (View)
    View->Notify(notice);
}

void TMonitor::ApplyPublishSettings(const TIniFile &ini) {
  QString problem;
  Publish = UpdatePublisher(std::move(Publish), ini, &problem);
  // Told once, not again at every 接続 while the section stays as it is.
  if (problem == PublishProblem)
    return;
  PublishProblem = problem;
  if (problem.isEmpty())
    return;
  Tell({problem, tr("MQTT 設定エラー"), TMessageIcon::Error, true});
}

void TMonitor::SaveHeldLogLines() {
  // Log lines still waiting for their files are not dropped silently: they
  // go beside the settings file, and the user is told where.
  const QString folder = QFileInfo(ToQString(SettingsFile)).absolutePath();
  const std::string path = UnsavedLogPath(FromQString(folder), Now());
  const TLogBacklog::TExitResult result = LogBacklog.SaveAtExit(path);
  if (result.Unwritten == 0)
    return;
  QString text = result.Rescued
                     ? tr("ログファイルに書き込めなかった %n 行を次のファイルに保存しました\n%1",
                          nullptr, static_cast<int>(result.Unwritten))
                           .arg(QDir::toNativeSeparators(ToQString(path)))
                     : tr("ログファイルに書き込めなかった %n 行を保存できませんでした", nullptr,
                          static_cast<int>(result.Unwritten));
  if (result.Rescued && !HeldFile.empty()) {
    // The lines are as the day's file would have them: once it can be
    // written, they go onto its end.
    const QString rescued = QDir::toNativeSeparators(ToQString(path));
    const QString day = QDir::toNativeSeparators(ToQString(HeldFile));
#ifdef _WIN32
    const QString command = QStringLiteral("type \"%1\" >> \"%2\"").arg(rescued, day);
#else
    // Quoted for a POSIX shell, a quote in a name included.
    const auto quoted = [](QString name) {
      return QLatin1Char('\'') + name.replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
             QLatin1Char('\'');
    };
    const QString command = QStringLiteral("cat %1 >> %2").arg(quoted(rescued), quoted(day));
#endif
    text += QLatin1Char('\n') +
            tr("ログファイルに書き込めるようになったら、これらの行をその日のログファイルの末尾に"
               "加えてください (日付が変わっていれば日ごとに): %1")
                .arg(command);
  }
  // Told even while shutting down: this is the last chance.
  Tell({text, tr("ログ保存エラー"), TMessageIcon::Warning});
}

bool TMonitor::WriteCounterSettings(uint8_t averageTime, uint16_t level1, uint16_t level2,
                                    uint8_t options, const QString &failureText) {
  Geiger.AverageTime = averageTime;
  Geiger.AlarmLevel1 = level1;
  Geiger.AlarmLevel2 = level2;
  Geiger.Options = options;
  Geiger.Request = reqWriteSettings; // after the members it hands over
  const bool done = WaitForRequest(failureText);
  // The live log starts its next line in full, as the first of a file.
  if (M.SaveState != TSaveState::Off)
    M.SaveState = TSaveState::FullLineNext;
  return done;
}

bool TMonitor::ReadCounterLog(const QString &failureText) {
  Geiger.Request = reqReadLog;
  return WaitForRequest(failureText);
}

std::vector<std::string> TMonitor::CounterLogLines(TDateTime now) const {
  if (DeviceLogRecordCount(Geiger.LogData, Geiger.Revision) == 0)
    return {};
  return MakeDeviceLogLines(Geiger.LogData, Geiger.Revision, Geiger.AverageTime, Geiger.AlarmLevel1,
                            Geiger.AlarmLevel2, M.BackGround, M.Coefficient, M.Omission, now);
}

void TMonitor::QueueCount(uint32_t count) {
  Geiger.TickLock.Lock();
  Geiger.Ticks.push_back(count);
  Geiger.TickLock.Unlock();
}

void TMonitor::AssumeConnected(const TIniFile &ini, bool asTry) {
  if (asTry) {
    ReconnectTimer.stop();
    Reconnector.BeginTry();
  }
  M.Start(ini, Reconnector.Trying());
  // Counts of the line before are not the new connection's.
  Geiger.TickLock.Lock();
  Geiger.Ticks.clear();
  Geiger.TickLock.Unlock();
  Geiger.Connected = 1;
  Name = QStringLiteral("Morvane Rev.") +
         QString::fromStdString(FormatFloat("0.0", Geiger.Revision / 10.0));
  Reconnector.Connected();
  SetState(TState::Connected);
}

void TMonitor::AssumeLineFailure() {
  Link.SetLineFailed();
  Disconnect();
}
