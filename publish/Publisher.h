// Publishing to an MQTT broker: live values, every log line, the alarm
// level, the program's status and Home Assistant discovery. The client's
// network loop runs on a thread of its own; the window's handlers only hand
// values over and never wait for the broker.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "measure/DateTime.h"
#include "measure/Logging.h"
#include "publish/PublishReport.h" // where UpdatePublisher's callers say its problem line
#include "publish/PublishSettings.h"

class TIniFile;
class TGeiger;

class TPublisher : public TPeriodSink {
public:
  // Log messages held while the broker is away: a week of one-minute lines.
  static constexpr size_t HeldBound = 7 * 24 * 60;

  explicit TPublisher(TPublishSettings settings);
  // Says "offline" and leaves the broker, waiting a moment at most.
  ~TPublisher() override;
  TPublisher(const TPublisher &) = delete;
  TPublisher &operator=(const TPublisher &) = delete;

  const TPublishSettings &Settings() const { return Config; }

  // The counter answered: its revision and alarm levels count from now on.
  void CounterConnected(const TGeiger &geiger);
  // Every processed second: the status bar's values. The first after
  // CounterConnected says the counter is delivering.
  void PublishState(TDateTime t, uint32_t count, double cpm, double dose);
  // The counter's line ended (切断, a line failure, a reconnect wait): its
  // values and its alarm are no longer current.
  void CounterDisconnected();
  // Every period end: its log message, held until the broker has it.
  void PeriodEnded(const TPeriodLine &period) override;

  bool BrokerConnected() const;
  size_t Held() const;         // log messages the broker has not acknowledged
  int ConnectAttempts() const; // connections tried so far

  // Log messages not yet acknowledged, taken away to go on elsewhere.
  std::vector<QByteArray> TakeHeld();
  void AdoptHeld(std::vector<QByteArray> held);

  // Leaves the broker (see the destructor); the held messages stay.
  void Stop();

  struct TShared;

private:
  TPublishSettings Config;
  // The window's thread only.
  uint8_t AverageTime = 1;
  uint16_t Level1 = 0;
  uint16_t Level2 = 0;
  bool LevelsKnown = false;
  // A connection's live values start afresh: none sent yet, alarm unknown.
  void ForgetLiveValues();
  TDateTime LastState = 0; // second of the last live value
  int LastAlarm = -1;
  bool CounterLive = false; // "online" said for the counter's current connection
  std::shared_ptr<TShared> Shared;
  std::thread Loop;
};

// The publisher the settings file asks for: none when [MQTT] Host is absent,
// 'current' when its settings did not change, else a new one that takes over
// what 'current' still held. Settings that cannot form valid topics publish
// nothing: 'problem' (when given) receives the line that says why, for the
// caller to say; without it the line is said here.
std::unique_ptr<TPublisher> UpdatePublisher(std::unique_ptr<TPublisher> current,
                                            const TIniFile &ini, QString *problem = nullptr);
