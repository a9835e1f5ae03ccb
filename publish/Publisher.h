// Publishing to an MQTT broker: live values, every log line, the alarm
// level, the program's status and Home Assistant discovery. The client's
// network loop runs on a thread of its own; the window's handlers only hand
// values over and never wait for the broker.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "measure/DateTime.h"
#include "measure/Logging.h"

class TIniFile;
class TGeiger;

// The [MQTT] section of the settings file.
struct TPublishSettings {
  std::string Host;
  int32_t Port = 1883;
  std::string User;
  std::string Password;
  bool Tls = false;
  std::string CaFile;
  std::string Topic = "ostrelle";
  int32_t Interval = 10; // seconds between live values
  bool Discovery = true;
  std::string DiscoveryPrefix = "homeassistant";
  std::string ClientId; // "ostrelle-", host name, "-" and a hash of the settings file's path
  std::string Journal;  // file of the log messages not yet acknowledged; none when empty
  bool operator==(const TPublishSettings &) const = default;
};

// Nothing when Host is absent or empty: publishing is off.
std::optional<TPublishSettings> ReadPublishSettings(const TIniFile &ini);
// The client id when the settings file names none: unique per settings file
// on one host, and the same at every start.
std::string DefaultClientId(const std::string &settingsPath);
// One line naming the key and what is wrong when Topic, DiscoveryPrefix or
// ClientId cannot form topics the broker and Home Assistant accept; empty
// when they can.
QString PublishSettingsProblem(const TPublishSettings &settings);

// Local time with its UTC offset, 2026-12-16T12:00:05+01:00.
QString IsoTime(TDateTime t);
// The payloads, as JSON.
QByteArray StatePayload(TDateTime t, uint32_t count, double cpm, double dose);
QByteArray LogPayload(const TPeriodLine &period);
// 0, 1 or 2: the highest of the counter's alarm levels (counts per averaging
// period of averageTime minutes, 0 counting as 1) that cpm reaches.
int AlarmLevel(double cpm, uint8_t averageTime, uint16_t level1, uint16_t level2);

struct TPublishMessage {
  std::string Topic;
  QByteArray Payload;
};
// The retained discovery configs for a counter of this firmware revision:
// every entity is available while the program is connected to the broker
// and a counter is delivering values.
std::vector<TPublishMessage> DiscoveryMessages(const TPublishSettings &settings, uint8_t revision);

// Seconds after which Home Assistant shows a live value as unavailable when
// no new one came: a few live-value intervals.
int ExpireAfterSeconds(int interval);

// Says one line where the publisher's diagnostic lines go.
void PublishReport(const QString &text);
// Where the publisher's few diagnostic lines go (standard error when empty).
// Called from the client's own thread too.
void SetPublishReportHook(std::function<void(const QString &)> hook);

class TPublisher : public TPeriodSink {
public:
  // Log messages held while the broker is away: a week of one-minute lines.
  static constexpr size_t HeldBound = 7 * 24 * 60;
  // A connection that lasts this long ends a problem: the back-off starts
  // again at one second and the next problem is said again.
  static constexpr int StableSeconds = 60;
  // Seconds a broker may take to answer a connect.
  static constexpr int AnswerSeconds = 10;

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
// nothing: 'problem' (when given) receives the line that says why, which is
// also said on standard error.
std::unique_ptr<TPublisher> UpdatePublisher(std::unique_ptr<TPublisher> current,
                                            const TIniFile &ini, QString *problem = nullptr);
