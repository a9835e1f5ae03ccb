// The monitor: the counter's connection and its measurement, with no window.
// It owns the device record, the reader thread and its line, the rings and
// periods, the held log lines, the reconnect tries and the publisher; it
// connects, takes every count once a second, logs, runs the schedules and
// publishes, and tells its view (TMonitorView) what happened. It shows
// nothing itself. Everything but the reader thread's handlers runs on the
// thread that created it.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/Geiger.h"
#include "device/Reconnect.h"
#include "device/SerialLink.h"
#include "device/ThreadComponent.h"
#include "measure/LogBacklog.h"
#include "measure/Measurement.h"
#include "settings/OwnerLock.h"

class TIniFile;
class TMonitorView;
struct TNotice;
class TPublisher;

class TMonitor : public QObject {
  Q_OBJECT
public:
  enum class TState {
    Disconnected, // nothing to do until asked to connect
    Connecting,   // a connect sequence waits for the counter
    Connected,    // counts are taken every second
    Waiting       // the line failed: the next reconnect try is waited for
  };

  explicit TMonitor(QObject *parent = nullptr);
  ~TMonitor() override;
  TMonitor(const TMonitor &) = delete;
  TMonitor &operator=(const TMonitor &) = delete;

  void SetView(TMonitorView *view) { View = view; }

  // Start-up: the settings file the program runs on (its write-back, the
  // files beside it, the publisher's client id), read once here for the
  // publisher and the connect options. The program owns the file (and its
  // journal) from here on: false, told to the view, when the file cannot be
  // read or another program holds it; nothing else was touched then.
  bool Open(const std::string &settingsPath);
  // Empty until Open has made the file the program's own.
  const std::string &SettingsPath() const { return SettingsFile; }
  bool AutoConnect() const { return AutoConnectSetting; }

  TState State() const { return Current; }
  // Reconnect tries go on (waiting, or a try runs).
  bool Reconnecting() const { return Reconnector.Active(); }
  int ReconnectSeconds() const { return Reconnector.Seconds; }
  // "Morvane Rev.1.3" once the counter has identified itself; empty else.
  const QString &DeviceName() const { return Name; }
  // The port of the connection, or of the last one.
  const std::string &Port() const { return PortName; }
  int32_t PortNumber() const { return Link.Port; }

  // 接続: the whole connect sequence for the port (a device path, or COMn).
  // Returns when the counter is connected or the attempt has failed (told
  // to the view).
  void Connect(const std::string &port);
  // At start-up (Port/AutoConnect, a service): as 接続, but with
  // Port/Reconnect set a counter that is not there yet is waited for.
  void ConnectAtStart(const std::string &port);
  // 切断: ends the reconnect tries, the wait of a connect sequence (back
  // to the disconnected state, the port closed, nothing to tell), or the
  // connection.
  void Stop();
  // The program is ending: a wait for the counter under way gives up.
  void Close() { Closing = true; }
  bool IsClosing() const { return Closing; }
  // At exit: the reader stopped and waited for, lines still waiting for
  // their files saved beside the settings file (told to the view).
  void Shutdown();

  // The request hand-off: the counter's record, read by the settings dialog.
  const TGeiger &Counter() const { return Geiger; }
  TGeiger &Counter() { return Geiger; }
  // Writes the counter's settings (reqWriteSettings); the next log line is a
  // full one. False, told to the view with failureText, when it failed.
  bool WriteCounterSettings(uint8_t averageTime, uint16_t level1, uint16_t level2, uint8_t options,
                            const QString &failureText);
  // Reads the counter's stored log block (reqReadLog).
  bool ReadCounterLog(const QString &failureText);
  // The stored log's lines, the first at 00:00 of now's day; empty without
  // records.
  std::vector<std::string> CounterLogLines(TDateTime now) const;
  // Stores the request code and dispatches events until the reader thread
  // has carried it out (true) or it failed, was given up or the program is
  // ending (false; a failure is told to the view with text).
  bool WaitForRequest(const QString &text);
  // A request not carried out within this time is given up (reqFailed). A
  // real exchange, refusals included, is over within a few ticks; a device
  // that is not the counter may keep the line busy for ever.
  int RequestDeadlineMs = 20000;
  // Back to the disconnected state (or the reconnect wait); the port closed.
  void Disconnect();

  // The measurement: its state, the rings and the periods.
  TMeasurement &Measurement() { return M; }
  const TMeasurement &Measurement() const { return M; }
  TLogBacklog &Backlog() { return LogBacklog; }
  TPublisher *Publisher() const { return Publish.get(); }

  // The per-second step: runs just after every whole second while
  // connected. Takes the queued counts, forms the second's sample, the rates,
  // the graph's history, the minute samples, the log line and the schedules.
  void TimerTimer();
  int TimerInterval() const { return Timer.interval(); }
  // The step is driven by the caller from now on (tests, benchmarks).
  void StopTimer() { Timer.stop(); }
  bool TimerActive() const { return Timer.isActive(); }
  // A made connection ended on a line failure and a reconnect will be
  // tried: the unfinished periods are logged and run up to their last whole
  // minute, and the cut is kept for the reconnect's first count.
  void CutPeriods();

  // The reader thread (IdThreadComponent's handlers).
  void IdThreadComponentBeforeRun();
  void IdThreadComponentRun();
  void IdThreadComponentTerminate();
  TIdThreadComponent &Reader() { return IdThreadComponent; }

  // Queues a running count as the reader thread does (tests, benchmarks).
  void QueueCount(uint32_t count);
  // For tests and benchmarks that drive the per-second step with their own
  // clock and counts: what the connect sequence does once the counter has
  // answered, without the exchanges (as a reconnect try when asTry), and a
  // line failure as the reader reports it.
  void AssumeConnected(const TIniFile &ini, bool asTry);
  void AssumeLineFailure();
  // The next reconnect try is waited for.
  bool ReconnectPending() const { return ReconnectTimer.isActive(); }

private:
  void ConnectSequence(const std::string &port);
  void TryConnectQuietly(const std::string &port);
  void ReconnectTimerTimer();
  bool StopReconnectTries();
  bool ReconnectAfterEnd(bool fullyMade);
  void ConnectionEnded(bool fullyMade, bool lineFailure, bool waiting);
  void SetState(TState state);
  void ConnectMessage(const QString &text, const QString &caption);
  void Tell(const TNotice &notice);
  // Runs a handler of a timer or of the reader's end; an error that escapes
  // it is told, and the program goes on.
  void Guard(const std::function<void()> &handler);
  void ApplyPublishSettings(const TIniFile &ini);
  void SaveHeldLogLines();
  void FolderError();

  TMonitorView *View = nullptr;
  TState Current = TState::Disconnected;
  QString Name;
  std::string PortName;
  std::string SettingsFile;
  bool AutoConnectSetting = false;

  TGeiger Geiger;
  TIdThreadComponent IdThreadComponent;
  TSerialLink Link;
  int RequestAttempts = 0; // reader thread only
  bool WaitingForRequest = false;
  bool StopAsked = false; // 切断 during a connect sequence's wait

  TMeasurement M;
  TLogBacklog LogBacklog;
  std::string HeldFile; // the day's file the held lines started to wait for
  // The log folder that has taken lines: gone, it is made again.
  std::string FolderWritten;
  QTimer Timer; // the per-second step

  TReconnect Reconnector; // tries after a line failure (Port/Reconnect)
  QTimer ReconnectTimer;
  bool QuietTry = false; // a try shows no message boxes
  QString TryFailure;    // why the last try failed
  // Why tries failed since the tries began, each told once.
  QSet<QString> TryReasonsSaid;
  QString EndReason; // why the step ended the connection; empty: the line

  // The program owns its settings file (and the journal beside it) and the
  // log folder it writes: a second program on either is refused.
  TOwnerLock SettingsLock;
  TOwnerLock FolderLock;
  // The log folder's lock for the folder of the settings read last (or of
  // 'folder' when given), taken when lines are to be written there: false,
  // told to the view, when another program holds it.
  bool ClaimLogFolder(bool save, const std::string &folder);

  std::unique_ptr<TPublisher> Publish; // none while [MQTT] Host is absent
  QString PublishProblem;              // told last about [MQTT]; not told again

  bool Closing = false;  // the program is ending
  bool ShutDown = false; // Shutdown has run
};
