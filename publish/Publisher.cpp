#include "publish/Publisher.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTime>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mosquitto.h>
#include <mutex>

#include "app/IniFile.h"
#include "device/Geiger.h"

namespace {

std::mutex ReportLock;
std::function<void(const QString &)> ReportHook;

void Report(const QString &text) {
  if (text.isEmpty())
    return;
  std::lock_guard<std::mutex> guard(ReportLock);
  if (ReportHook) {
    ReportHook(text);
    return;
  }
  std::fprintf(stderr, "ostrelle: %s\n", text.toLocal8Bit().constData());
  std::fflush(stderr);
}

QString Tr(const char *text) {
  return QCoreApplication::translate("TPublisher", text);
}

// The number as the status bar or the log line rounds it.
double Rounded(const char *pattern, double value) {
  return QByteArray::fromStdString(FormatFloat(pattern, value)).toDouble();
}

// Home Assistant accepts only these characters in object ids.
std::string ObjectId(const std::string &clientId) {
  std::string id = clientId;
  for (char &c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-'))
      c = '_';
  return id;
}

QString Text(const std::string &text) {
  return QString::fromStdString(text);
}

QByteArray Json(const QJsonObject &object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

constexpr int LoopTimeoutMs = 1000;
constexpr int KeepAliveSeconds = 30;
constexpr int MaxDelaySeconds = 60;
// Log messages handed to the client library at a time; the rest wait in
// our own queue, so the library never holds more than a few.
constexpr size_t Window = 8;

enum TFailure { NoFailure, Unreachable, Refused, Lost };

} // namespace

void SetPublishReportHook(std::function<void(const QString &)> hook) {
  std::lock_guard<std::mutex> guard(ReportLock);
  ReportHook = std::move(hook);
}

std::optional<TPublishSettings> ReadPublishSettings(const TIniFile &ini) {
  TPublishSettings s;
  s.Host = ini.ReadString("MQTT", "Host", "");
  if (s.Host.empty())
    return std::nullopt;
  s.Port = ini.ReadInteger("MQTT", "Port", 1883);
  if (s.Port < 1 || s.Port > 65535)
    s.Port = 1883;
  s.User = ini.ReadString("MQTT", "User", "");
  s.Password = ini.ReadString("MQTT", "Password", "");
  s.Tls = ini.ReadBool("MQTT", "TLS", false);
  s.CaFile = ini.ReadString("MQTT", "CAFile", "");
  s.Topic = ini.ReadString("MQTT", "Topic", "");
  if (s.Topic.empty())
    s.Topic = "ostrelle";
  s.Interval = std::max(ini.ReadInteger("MQTT", "Interval", 10), 1);
  s.Discovery = ini.ReadBool("MQTT", "Discovery", true);
  s.DiscoveryPrefix = ini.ReadString("MQTT", "DiscoveryPrefix", "");
  if (s.DiscoveryPrefix.empty())
    s.DiscoveryPrefix = "homeassistant";
  s.ClientId = ini.ReadString("MQTT", "ClientId", "");
  if (s.ClientId.empty())
    s.ClientId = "ostrelle-" + QSysInfo::machineHostName().toStdString();
  return s;
}

QString IsoTime(TDateTime t) {
  const TDateParts p = DecodeDateTime(t);
  const QDateTime local(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second));
  // Always the numeric offset, also where it is zero.
  const int offset = local.offsetFromUtc() / 60;
  const int minutes = offset < 0 ? -offset : offset;
  return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
         QStringLiteral("%1:%2")
             .arg(minutes / 60, 2, 10, QLatin1Char('0'))
             .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray StatePayload(TDateTime t, uint32_t count, double cpm, double dose) {
  return Json({{"time", IsoTime(t)},
               {"count", static_cast<qint64>(count)},
               {"cpm", Rounded("0", cpm)},
               {"usvh", Rounded("0.000", dose)}});
}

QByteArray LogPayload(const TPeriodLine &period) {
  return Json({{"start", IsoTime(period.Start)},
               {"end", IsoTime(period.End)},
               {"start_count", period.StartCount},
               {"counts", period.Counts},
               {"cpm", Rounded("0.0", period.Cpm)},
               {"usvh", Rounded("0.000", period.Dose)},
               {"line", Text(period.Line)}});
}

int AlarmLevel(double cpm, uint8_t averageTime, uint16_t level1, uint16_t level2) {
  const double minutes = averageTime == 0 ? 1.0 : averageTime;
  if (cpm >= level2 / minutes)
    return 2;
  if (cpm >= level1 / minutes)
    return 1;
  return 0;
}

std::vector<TPublishMessage> DiscoveryMessages(const TPublishSettings &settings, uint8_t revision) {
  struct TSensor {
    const char *Key;
    const char *Name;
    const char *Template;
    const char *Unit; // UTF-8
    bool Alarm;
  };
  static const TSensor sensors[] = {
      // The names are part of the payload, which is the same whatever the
      // interface language.
      {"cpm", "計数率", "{{ value_json.cpm }}", "CPM", false},
      {"usvh", "線量率", "{{ value_json.usvh }}", "µSv/h", false},
      {"count", "積算カウント", "{{ value_json.count }}", "", false},
      {"alarm", "警報レベル", "{{ value }}", "", true},
  };
  const std::string id = ObjectId(settings.ClientId);
  const QString status = Text(settings.Topic + "/status");
  const QJsonObject device{
      {"identifiers", QJsonArray{Text(id)}},
      {"name", Text(settings.ClientId)},
      {"model", "Morvane"},
      {"sw_version", Text(FormatFloat("0.0", revision / 10.0))},
  };
  std::vector<TPublishMessage> messages;
  for (const TSensor &sensor : sensors) {
    const std::string objectId = id + "_" + sensor.Key;
    QJsonObject config{
        {"name", QString::fromUtf8(sensor.Name)},
        {"unique_id", Text(objectId)},
        {"state_topic", Text(settings.Topic + (sensor.Alarm ? "/alarm" : "/state"))},
        {"value_template", sensor.Template},
        {"state_class", "measurement"},
        {"icon", "mdi:radioactive"},
        {"availability_topic", status},
        {"payload_available", "online"},
        {"payload_not_available", "offline"},
        {"device", device},
    };
    if (*sensor.Unit)
      config.insert("unit_of_measurement", QString::fromUtf8(sensor.Unit));
    messages.push_back(
        {settings.DiscoveryPrefix + "/sensor/" + objectId + "/config", Json(config)});
  }
  return messages;
}

// ---------------------------------------------------------------------------

// What the window's thread and the client's thread share. Lock is held only
// for bookkeeping and for handing messages to the client library, which
// queues them and never waits for the network.
struct TPublisher::TShared {
  TPublishSettings Config;
  std::string StatusTopic, StateTopic, LogTopic, AlarmTopic;
  mosquitto *Mosq = nullptr;
  std::atomic<bool> Connected{false}; // accepted, and the library's resends queued
  std::atomic<int> Attempts{0};

  std::mutex Lock;
  std::condition_variable Wake;
  bool Stopping = false;
  bool Finished = false;
  bool Announce = false; // status, discovery and alarm are due after a connect
  struct THeld {
    QByteArray Payload;
    int Mid = -1; // -1: not handed to the library yet
  };
  // The first HandedOut entries are with the library, which sends them again
  // itself after a reconnect; an entry leaves only when the broker acknowledged it.
  std::deque<THeld> Log;
  size_t HandedOut = 0;
  size_t Dropped = 0;
  bool CounterKnown = false;
  uint8_t Revision = 0;
  bool DiscoveryDue = false;
  int Alarm = -1;
  int AlarmSent = -1;
  int OfflineMid = -1;
  bool OfflineAcked = false;

  // The client's thread only.
  bool ConnackOk = false;
  bool SessionEnded = false;
  TFailure Reported = NoFailure;

  ~TShared() {
    if (Mosq)
      mosquitto_destroy(Mosq);
  }

  // Lock held.
  int Publish(const std::string &topic, const QByteArray &payload, int qos, bool retain,
              int *mid = nullptr) {
    return mosquitto_publish(Mosq, mid, topic.c_str(), static_cast<int>(payload.size()),
                             payload.constData(), qos, retain);
  }

  // Lock held: hands over whatever is due, in order.
  void Pump() {
    if (!Connected || Stopping)
      return;
    if (Announce) {
      Announce = false;
      Publish(StatusTopic, "online", 1, true);
      DiscoveryDue = CounterKnown;
      AlarmSent = -1;
    }
    if (DiscoveryDue) {
      DiscoveryDue = false;
      if (Config.Discovery)
        for (const TPublishMessage &m : DiscoveryMessages(Config, Revision))
          Publish(m.Topic, m.Payload, 1, true);
    }
    if (Alarm >= 0 && Alarm != AlarmSent) {
      AlarmSent = Alarm;
      Publish(AlarmTopic, QByteArray::number(Alarm), 1, true);
    }
    while (HandedOut < Log.size() && HandedOut < Window) {
      int mid = -1;
      if (Publish(LogTopic, Log[HandedOut].Payload, 1, false, &mid) != MOSQ_ERR_SUCCESS)
        break;
      Log[HandedOut].Mid = mid;
      ++HandedOut;
    }
  }

  // Lock held; returns the line to report, if any.
  QString Hold(QByteArray payload) {
    Log.push_back({std::move(payload), -1});
    QString report;
    while (Log.size() > HeldBound && HandedOut < Log.size()) {
      Log.erase(Log.begin() + static_cast<std::ptrdiff_t>(HandedOut)); // the oldest waiting
      if (Dropped++ == 0)
        report =
            Tr(QT_TRANSLATE_NOOP(
                   "TPublisher",
                   "MQTT ブローカーに届けられないログが %1 件を超えたため、古いものから捨てます"))
                .arg(HeldBound);
    }
    return report;
  }

  // The client's thread: says a failure once, not again until things change.
  void Failed(TFailure kind, const QString &text) {
    if (Reported == kind)
      return;
    Reported = kind;
    Report(text);
  }

  static void OnConnect(mosquitto *, void *self, int rc) {
    auto *s = static_cast<TShared *>(self);
    s->ConnackOk = rc == 0;
    if (rc != 0)
      s->Failed(Refused,
                Tr(QT_TRANSLATE_NOOP("TPublisher", "MQTT ブローカーが接続を拒否しました（%1）"))
                    .arg(QString::fromUtf8(mosquitto_connack_string(rc))));
  }
  static void OnDisconnect(mosquitto *, void *self, int) {
    auto *s = static_cast<TShared *>(self);
    s->SessionEnded = true;
    s->Connected = false;
  }
  static void OnPublish(mosquitto *, void *self, int mid) {
    auto *s = static_cast<TShared *>(self);
    std::lock_guard<std::mutex> guard(s->Lock);
    if (mid == s->OfflineMid)
      s->OfflineAcked = true;
    for (size_t i = 0; i < s->HandedOut; ++i) {
      if (s->Log[i].Mid == mid) {
        s->Log.erase(s->Log.begin() + static_cast<std::ptrdiff_t>(i));
        --s->HandedOut;
        break;
      }
    }
  }

  // Waits out the back-off; false when asked to stop meanwhile.
  bool Backoff(int &delay) {
    std::unique_lock<std::mutex> lock(Lock);
    Wake.wait_for(lock, std::chrono::seconds(delay), [this] { return Stopping; });
    delay = std::min(delay * 2, MaxDelaySeconds);
    return !Stopping;
  }

  void Run() {
    int delay = 1;
    bool socket = false;
    bool initialised = false;
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(Lock);
        if (Stopping)
          break;
      }
      if (!socket) {
        ++Attempts;
        ConnackOk = false;
        SessionEnded = false;
        // Non-blocking TCP connect; a name is looked up here, on this thread.
        const int rc = initialised ? mosquitto_reconnect_async(Mosq)
                                   : mosquitto_connect_async(Mosq, Config.Host.c_str(), Config.Port,
                                                             KeepAliveSeconds);
        if (rc != MOSQ_ERR_INVAL && rc != MOSQ_ERR_NOMEM)
          initialised = true;
        if (rc != MOSQ_ERR_SUCCESS) {
          Failed(Unreachable,
                 Tr(QT_TRANSLATE_NOOP("TPublisher", "MQTT ブローカーに接続できません（%1）"))
                     .arg(QString::fromUtf8(mosquitto_strerror(rc))));
          if (!Backoff(delay))
            break;
          continue;
        }
        socket = true;
      }
      const int rc = mosquitto_loop(Mosq, LoopTimeoutMs, 1);
      if (rc == MOSQ_ERR_SUCCESS && !SessionEnded) {
        QString report;
        std::lock_guard<std::mutex> guard(Lock);
        if (ConnackOk && !Connected) {
          // The library has queued its own resends by now; ours go after them.
          Connected = true;
          Announce = true;
          delay = 1;
          if (Reported != NoFailure)
            Report(Tr(QT_TRANSLATE_NOOP("TPublisher", "MQTT ブローカーに接続しました")));
          Reported = NoFailure;
          if (Dropped > 0)
            Report(Tr(QT_TRANSLATE_NOOP("TPublisher",
                                        "MQTT ブローカーに届けられなかったログ %1 件を捨てました"))
                       .arg(Dropped));
          Dropped = 0;
        }
        Pump();
        continue;
      }
      // The connection ended, or was never made.
      socket = false;
      Connected = false;
      if (ConnackOk)
        Failed(Lost, Tr(QT_TRANSLATE_NOOP("TPublisher", "MQTT ブローカーとの接続が切れました")));
      else if (Reported != Refused)
        Failed(Unreachable,
               Tr(QT_TRANSLATE_NOOP("TPublisher", "MQTT ブローカーに接続できません（%1）"))
                   .arg(QString::fromUtf8(mosquitto_strerror(rc))));
      if (!Backoff(delay))
        break;
    }
    if (socket) {
      // "offline" was queued by the stop when connected; let it reach the
      // broker, then leave cleanly (a clean leave suppresses the last will).
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      for (;;) {
        {
          std::lock_guard<std::mutex> guard(Lock);
          if (OfflineMid < 0 || OfflineAcked)
            break;
        }
        if (std::chrono::steady_clock::now() > deadline ||
            mosquitto_loop(Mosq, 100, 1) != MOSQ_ERR_SUCCESS)
          break;
      }
      mosquitto_disconnect(Mosq);
      while (!SessionEnded && std::chrono::steady_clock::now() < deadline)
        if (mosquitto_loop(Mosq, 100, 1) != MOSQ_ERR_SUCCESS)
          break;
    }
    std::lock_guard<std::mutex> guard(Lock);
    Finished = true;
    Wake.notify_all();
  }
};

TPublisher::TPublisher(TPublishSettings settings)
    : Config(std::move(settings)), Shared(std::make_shared<TShared>()) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { mosquitto_lib_init(); });
  TShared &s = *Shared;
  s.Config = Config;
  s.StatusTopic = Config.Topic + "/status";
  s.StateTopic = Config.Topic + "/state";
  s.LogTopic = Config.Topic + "/log";
  s.AlarmTopic = Config.Topic + "/alarm";
  s.Mosq = mosquitto_new(Config.ClientId.c_str(), true, &s);
  if (!s.Mosq) {
    Report(Tr(QT_TRANSLATE_NOOP("TPublisher", "MQTT クライアントを作成できません")));
    return;
  }
  mosquitto_threaded_set(s.Mosq, true); // our thread runs the loop
  mosquitto_connect_callback_set(s.Mosq, &TShared::OnConnect);
  mosquitto_disconnect_callback_set(s.Mosq, &TShared::OnDisconnect);
  mosquitto_publish_callback_set(s.Mosq, &TShared::OnPublish);
  mosquitto_will_set(s.Mosq, s.StatusTopic.c_str(), 7, "offline", 1, true);
  if (!Config.User.empty())
    mosquitto_username_pw_set(s.Mosq, Config.User.c_str(),
                              Config.Password.empty() ? nullptr : Config.Password.c_str());
  if (Config.Tls) {
    const char *caFile = Config.CaFile.empty() ? nullptr : Config.CaFile.c_str();
#ifdef _WIN32
    if (!caFile)
      mosquitto_int_option(s.Mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    const int rc = caFile ? mosquitto_tls_set(s.Mosq, caFile, nullptr, nullptr, nullptr, nullptr)
                          : MOSQ_ERR_SUCCESS;
#else
    const int rc = mosquitto_tls_set(s.Mosq, caFile, caFile ? nullptr : "/etc/ssl/certs", nullptr,
                                     nullptr, nullptr);
#endif
    if (rc != MOSQ_ERR_SUCCESS) {
      // Never fall back to a plain connection: it would carry the password in clear.
      Report(Tr(QT_TRANSLATE_NOOP("TPublisher", "MQTT の TLS を設定できません（%1）"))
                 .arg(QString::fromUtf8(mosquitto_strerror(rc))));
      return;
    }
  }
  Loop = std::thread([shared = Shared] { shared->Run(); });
}

TPublisher::~TPublisher() {
  Stop();
}

void TPublisher::Stop() {
  if (!Loop.joinable())
    return;
  TShared &s = *Shared;
  std::unique_lock<std::mutex> lock(s.Lock);
  s.Stopping = true;
  if (s.Connected)
    s.Publish(s.StatusTopic, "offline", 1, true, &s.OfflineMid);
  s.Wake.notify_all();
  // Bounded: a name lookup that hangs must not hold up the window.
  if (s.Wake.wait_for(lock, std::chrono::seconds(3), [&s] { return s.Finished; })) {
    lock.unlock();
    Loop.join();
  } else {
    lock.unlock();
    Loop.detach(); // it owns what it uses and ends on its own
  }
}

void TPublisher::CounterConnected(const TGeiger &geiger) {
  AverageTime = geiger.AverageTime;
  Level1 = geiger.AlarmLevel1;
  Level2 = geiger.AlarmLevel2;
  LevelsKnown = true;
  LastState = 0;
  if (!Loop.joinable())
    return;
  std::lock_guard<std::mutex> guard(Shared->Lock);
  Shared->CounterKnown = true;
  Shared->Revision = geiger.Revision;
  Shared->DiscoveryDue = true;
  Shared->Pump();
}

void TPublisher::PublishState(TDateTime t, uint32_t count, double cpm, double dose) {
  if (!Loop.joinable())
    return;
  const bool due =
      LastState == 0 || t < LastState || (t - LastState) * 86400.0 > Config.Interval - 0.5;
  const int alarm = LevelsKnown ? AlarmLevel(cpm, AverageTime, Level1, Level2) : -1;
  const bool alarmChanged = alarm != LastAlarm;
  if (!due && !alarmChanged)
    return;
  LastAlarm = alarm;
  TShared &s = *Shared;
  QByteArray payload;
  if (due) {
    LastState = t;
    if (s.Connected) // skipped while the broker is away
      payload = StatePayload(t, count, cpm, dose);
  }
  if (payload.isEmpty() && !alarmChanged)
    return;
  std::lock_guard<std::mutex> guard(s.Lock);
  if (alarm >= 0)
    s.Alarm = alarm;
  if (!payload.isEmpty() && s.Connected && !s.Stopping)
    s.Publish(s.StateTopic, payload, 0, false);
  s.Pump();
}

void TPublisher::PeriodEnded(const TPeriodLine &period) {
  if (!Loop.joinable())
    return;
  QByteArray payload = LogPayload(period);
  QString report;
  {
    std::lock_guard<std::mutex> guard(Shared->Lock);
    report = Shared->Hold(std::move(payload));
    Shared->Pump();
  }
  Report(report);
}

bool TPublisher::BrokerConnected() const {
  return Shared->Connected;
}

size_t TPublisher::Held() const {
  std::lock_guard<std::mutex> guard(Shared->Lock);
  return Shared->Log.size();
}

int TPublisher::ConnectAttempts() const {
  return Shared->Attempts;
}

std::vector<QByteArray> TPublisher::TakeHeld() {
  std::lock_guard<std::mutex> guard(Shared->Lock);
  std::vector<QByteArray> held;
  for (TShared::THeld &h : Shared->Log)
    held.push_back(std::move(h.Payload));
  Shared->Log.clear();
  Shared->HandedOut = 0;
  return held;
}

void TPublisher::AdoptHeld(std::vector<QByteArray> held) {
  if (held.empty())
    return;
  QString report;
  {
    std::lock_guard<std::mutex> guard(Shared->Lock);
    std::deque<TShared::THeld> later(
        Shared->Log.begin() + static_cast<std::ptrdiff_t>(Shared->HandedOut), Shared->Log.end());
    Shared->Log.resize(Shared->HandedOut);
    for (QByteArray &payload : held) {
      const QString r = Shared->Hold(std::move(payload));
      if (!r.isEmpty())
        report = r;
    }
    for (TShared::THeld &h : later) {
      const QString r = Shared->Hold(std::move(h.Payload));
      if (!r.isEmpty())
        report = r;
    }
    Shared->Pump();
  }
  Report(report);
}

std::unique_ptr<TPublisher> UpdatePublisher(std::unique_ptr<TPublisher> current,
                                            const TIniFile &ini) {
  const std::optional<TPublishSettings> settings = ReadPublishSettings(ini);
  if (!settings)
    return nullptr;
  if (current && current->Settings() == *settings)
    return current;
  std::vector<QByteArray> held;
  if (current) {
    current->Stop();
    held = current->TakeHeld();
    current.reset();
  }
  auto next = std::make_unique<TPublisher>(*settings);
  next->AdoptHeld(std::move(held));
  return next;
}
