// The connect sequence, its end, the reconnect tries and the request wait.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "device/PortMessage.h"
#include "device/Serial.h"
#include "history/HistorySettings.h"
#include "measure/DateTime.h"
#include "monitor/Lifetime.h"
#include "monitor/Monitor.h"
#include "monitor/MonitorView.h"
#include "publish/Publisher.h"
#include "settings/IniFile.h"

namespace {
void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Marks a connect sequence as a try for as long as it runs.
class TQuietTry {
public:
  explicit TQuietTry(bool &flag) : Flag(flag), Before(flag) { Flag = true; }
  ~TQuietTry() { Flag = Before; }
  TQuietTry(const TQuietTry &) = delete;
  TQuietTry &operator=(const TQuietTry &) = delete;

private:
  bool &Flag;
  bool Before;
};
} // namespace

void TMonitor::SetState(TState state) {
  Current = state;
  if (state == TState::Disconnected || state == TState::Waiting)
    Name.clear();
  if (View)
    View->ConnectionChanged();
}

void TMonitor::ConnectMessage(const QString &text, const QString &caption) {
  if (!QuietTry)
    Tell({text, caption, TMessageIcon::Error});
  else
    TryFailure = text;
}

void TMonitor::Connect(const std::string &port) {
  ConnectSequence(port);
}

void TMonitor::ConnectSequence(const std::string &port) {
  if (!QuietTry && View)
    View->ConnectRequested();
  if (port.empty())
    return;
  PortName = port;
  // The log folder is the program's own before the port is touched.
  const std::string settings = SettingsFilePath();
  if (FileExists(settings)) {
    const TIniFile ini(settings);
    if (!ClaimLogFolder(ini.ReadBool("Logging", "Save", true),
                        ini.ReadString("Logging", "Folder", ""))) {
      StopReconnectTries();
      if (View && !Closing && !ApplicationTerminated())
        View->Idle();
      return;
    }
  }
  Link.Port = PortNumberFromName(port);
  if (OpenPort(Link.Port, 4096, 1024) != 0) {
    if (QuietTry && LastOpenError(Link.Port) == TPortError::NoSuchDevice)
      TryFailure = tr("%1 を待っています: デバイスがありません")
                       .arg(QString::fromStdString(::PortName(Link.Port)));
    else
      ConnectMessage(tr("ポートを使用できません") + QLatin1Char('\n') + PortErrorLine(Link.Port),
                     tr("接続エラー"));
    ReconnectAfterEnd(false); // a try: the device is not back yet
    return;
  }
  SleepMs(500);
  SetReadTimeout(Link.Port, 5000);

  // Read again at every connect: the file is maintained by hand.
  const std::string path = SettingsFilePath();
  if (!FileExists(path)) {
    if (View)
      View->SettingsMissing();
    return; // the program ends; the port stays open until then
  }
  try {
    TIniFile ini(path);
    // Only a reconnect after a line failure may go on with the count; a
    // connect of the user's starts at 0.
    M.Start(ini, Reconnector.Trying());
    ApplyPublishSettings(ini);
  } catch (...) {
    ClosePort(Link.Port); // an error here must not leave the port held
    throw;
  }

  EndReason.clear();
  StopAsked = false;
  SetState(TState::Connecting);
  if (View)
    View->MeasurementStarted();

  Geiger.TickLock.Lock();
  Geiger.Ticks.clear();
  Geiger.TickLock.Unlock();
  PurgeInput(Link.Port);
  // Whatever an earlier connection left in the slot is not carried out.
  Geiger.Request = reqIdle;
  IdThreadComponent.Start();
  SleepMs(5);

  Geiger.Request = reqIdentify;
  // Nothing, or something else than the counter, answers on a wrong port.
  if (!WaitForRequest(tr("情報を取得できません") + QLatin1Char('\n') +
                      tr("%1 ではカウンタが応答しませんでした")
                          .arg(QString::fromStdString(::PortName(Link.Port))) +
                      QLatin1Char('\n') +
                      tr("カウンタのポートを選んでいるか、ケーブルがつながっているかを確かめてく"
                         "ださい")))
    return;
  SleepMs(500);
  SetReadTimeout(Link.Port, 2000);
  if (Geiger.DeviceType != 1) {
    IdThreadComponent.Terminate();
    ConnectMessage(tr("対応していない機器です"), tr("通信エラー"));
    return;
  }
  Name = QStringLiteral("Morvane Rev.") +
         QString::fromStdString(FormatFloat("0.0", Geiger.Revision / 10.0));
  if (View)
    View->ConnectionChanged();

  Geiger.Request = reqReadSettings;
  if (!WaitForRequest(tr("設定を取得できません")))
    return;
  Geiger.Connected = 1;
  if (Publish)
    Publish->CounterConnected(Geiger);
  // In cpm, as the settings dialog shows them.
  const double averaging = Geiger.AverageTime == 0 ? 1.0 : Geiger.AverageTime;
  const double level1 = Geiger.AlarmLevel1 / averaging, level2 = Geiger.AlarmLevel2 / averaging;
  StoreAlarmLevels(level1, level2);
  if (View)
    View->AlarmLevelsKnown(level1, level2);
  if (Reconnector.Trying())
    Reconnector.Connected();
  SetState(TState::Connected);
  Timer.start();
}

void TMonitor::ConnectAtStart(const std::string &port) {
  if (Current != TState::Disconnected || ApplicationTerminated())
    return;
  // Without a port there is nothing to wait for: as a click.
  if (!Reconnector.Enabled() || port.empty()) {
    ConnectSequence(port);
    // A connect that failed before the reader started is told here; later
    // failures through Disconnect.
    if (Current == TState::Disconnected && View && !Closing && !ApplicationTerminated() &&
        !Reconnector.Active())
      View->Idle();
    return;
  }
  // With reconnecting on, a counter that is not there yet is waited for.
  TryConnectQuietly(port);
}

void TMonitor::ReconnectTimerTimer() {
  if (!Reconnector.Waiting())
    return;
  TryConnectQuietly(PortName);
}

// One try of the whole connect sequence, without message boxes: a try that
// failed is told once for each reason, until a connection is made.
void TMonitor::TryConnectQuietly(const std::string &port) {
  Reconnector.BeginTry();
  TryFailure.clear();
  {
    TQuietTry quiet(QuietTry);
    ConnectSequence(port);
  }
  if (Current == TState::Connected) {
    TryReasonsSaid.clear();
    return;
  }
  if (TryFailure.isEmpty() || !Reconnector.Waiting() || TryReasonsSaid.contains(TryFailure))
    return;
  TryReasonsSaid.insert(TryFailure);
  if (View)
    View->ReconnectTryFailed({TryFailure + QLatin1Char(' ') +
                                  tr("%n 秒ごとに再接続を試みます", nullptr, Reconnector.Seconds),
                              tr("再接続待ち"), TMessageIcon::Warning});
}

void TMonitor::Stop() {
  if (StopReconnectTries())
    return;
  if (Current == TState::Connecting && WaitingForRequest) {
    // The wait ends itself when this handler has returned; it is the one
    // that knows the sequence is under way.
    StopAsked = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::None));
    return;
  }
  if (Geiger.Connected == 1 && IdThreadComponent.Active()) {
    IdThreadComponent.TerminateAndWaitFor();
    StopReconnectTries(); // a line failure in the same moment starts none
  }
}

bool TMonitor::StopReconnectTries() {
  if (!Reconnector.Active())
    return false;
  const bool trying = Reconnector.Trying();
  Reconnector.Stop();
  TryReasonsSaid.clear();
  ReconnectTimer.stop();
  if (trying && IdThreadComponent.Running()) {
    // The try's wait sees the end of the reader; its end runs Disconnect,
    // which finds the tries stopped and shows "接続".
    IdThreadComponent.Terminate();
    return true;
  }
  SetState(TState::Disconnected);
  return true;
}

bool TMonitor::ReconnectAfterEnd(bool fullyMade) {
  const bool lineFailure = Link.TakeLineFailed();
  if (ShutDown || ApplicationTerminated()) {
    Reconnector.Stop();
    return false;
  }
  if (!Reconnector.Ended(lineFailure, fullyMade))
    return false;
  SetState(TState::Waiting);
  ReconnectTimer.start(Reconnector.IntervalMs());
  return true;
}

void TMonitor::ConnectionEnded(bool fullyMade, bool lineFailure, bool waiting) {
  // The program's own end is no news.
  if (!fullyMade || Closing || ShutDown || ApplicationTerminated() || !View)
    return;
  QString reason = EndReason;
  if (reason.isEmpty())
    reason = lineFailure ? tr("カウンタが応答しないか、回線が切れました") : tr("切断しました");
  QString text =
      tr("%1 との接続が切れました: %2").arg(QString::fromStdString(::PortName(Link.Port)), reason);
  if (waiting)
    text += QLatin1Char(' ') + tr("%n 秒ごとに再接続を試みます", nullptr, Reconnector.Seconds);
  View->ConnectionEnded({text, tr("接続終了"), TMessageIcon::Information});
}

void TMonitor::IdThreadComponentBeforeRun() {
  Geiger.TickLock.Lock();
  Geiger.Ticks.clear();
  Geiger.TickLock.Unlock();
  RequestAttempts = 0;
  Link.ClearLineFailed();
}

void TMonitor::IdThreadComponentRun() {
  while (!IdThreadComponent.Terminated())
    ReaderPass(Geiger, Link, RequestAttempts);
}

void TMonitor::IdThreadComponentTerminate() {
  Disconnect();
}

void TMonitor::Disconnect() {
  // Never close the port under a running reader: end it first. Its end
  // runs this again through the terminate handler.
  if (IdThreadComponent.Running()) {
    IdThreadComponent.TerminateAndWaitFor();
    return;
  }
  if (ClosePort(Link.Port) == 2) {
    Tell({tr("ポートを開放できません"), tr("切断エラー"), TMessageIcon::Error});
    return;
  }
  Timer.stop();
  if (Publish)
    Publish->CounterDisconnected();
  const bool fullyMade = Geiger.Connected == 1;
  const bool lineFailure = Link.LineFailed();
  Geiger.Connected = 0;
  // A code left by a failed exchange must not be carried out by the next
  // connection. A wait under way clears the slot itself once it has seen
  // the failure.
  if (!WaitingForRequest)
    Geiger.Request = reqIdle;
  const bool waiting = ReconnectAfterEnd(fullyMade);
  if (waiting && fullyMade && lineFailure)
    CutPeriods(); // nothing of the period is lost while the counter is away
  ConnectionEnded(fullyMade, lineFailure, waiting);
  if (waiting)
    return; // the next try is waited for
  SetState(TState::Disconnected);
  if (View && !Closing && !ShutDown && !ApplicationTerminated() && !Reconnector.Active())
    View->Idle();
}

bool TMonitor::WaitForRequest(const QString &text) {
  WaitingForRequest = true;
  const QDeadlineTimer deadline(RequestDeadlineMs);
  // Wakes the wait below when the deadline passes without any other event.
  QTimer wake;
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  for (;;) {
    int32_t r = Geiger.Request;
    if (r == reqIdle) {
      WaitingForRequest = false;
      return true;
    }
    if (Closing || StopAsked) {
      // The program is ending, or 切断 was pressed: stop the reader (its end
      // closes the port) and go on, with nothing to keep it waiting and
      // nothing to tell.
      StopAsked = false;
      IdThreadComponent.TerminateAndWaitFor();
      WaitingForRequest = false;
      Geiger.Request = reqIdle;
      return false;
    }
    if (r != reqFailed && deadline.hasExpired()) {
      // Given up, unless the reader has just finished it.
      Geiger.Request.compare_exchange_strong(r, reqFailed);
      continue;
    }
    if (r == reqFailed || IdThreadComponent.Terminated()) {
      IdThreadComponent.TerminateAndWaitFor();
      WaitingForRequest = false;
      Geiger.Request = reqIdle;
      ConnectMessage(text, tr("通信エラー"));
      return false;
    }
    // Sleeps until an event arrives: the reader posts one when the slot
    // changes and when it ends, and the timer at the deadline (armed again
    // should it have fired a little early).
    if (!wake.isActive())
      wake.start(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}
