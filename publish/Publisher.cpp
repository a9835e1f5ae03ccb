#include "publish/Publisher.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTime>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mosquitto.h>
#include <mutex>

#include "device/Geiger.h"
#include "publish/Journal.h"
#include "settings/IniFile.h"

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
    s.ClientId = DefaultClientId(ini.FileName());
  if (!ini.FileName().empty())
    s.Journal = PublishJournalPath(ini.FileName());
  return s;
}

std::string DefaultClientId(const std::string &settingsPath) {
  // Two programs on one host, each with its own settings file, must not
  // take each other's session over at the broker.
  const QByteArray path = QFileInfo(ToQString(settingsPath)).absoluteFilePath().toUtf8();
  const QByteArray hash = QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex().left(6);
  return "ostrelle-" + QSysInfo::machineHostName().toStdString() + "-" + hash.toStdString();
}

namespace {

QString CharacterName(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
    return QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
  return QString::fromUcs4(&c, 1);
}

// The first character no topic level may hold: the wildcards (topics only),
// NUL and the control characters Home Assistant refuses.
std::optional<char32_t> BadCharacter(const std::string &value, bool topic) {
  for (char32_t c : QString::fromStdString(value).toUcs4()) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
      return c;
    if (topic && (c == U'+' || c == U'#'))
      return c;
  }
  return std::nullopt;
}

} // namespace

QString PublishSettingsProblem(const TPublishSettings &settings) {
  const auto says = [](const char *text, const char *key) {
    return QCoreApplication::translate("TPublisher", text).arg(QLatin1String(key));
  };
  // No length check: a value in the settings file is at most 2047 bytes,
  // far below the 65535 bytes of a topic or a client id.
  struct TKey {
    const char *Name;
    const std::string &Value;
    bool Topic;
  };
  const TKey keys[] = {
      {"Topic", settings.Topic, true},
      {"DiscoveryPrefix", settings.DiscoveryPrefix, true},
      {"ClientId", settings.ClientId, false},
  };
  for (const TKey &k : keys) {
    if (const std::optional<char32_t> c = BadCharacter(k.Value, k.Topic))
      return says(QT_TRANSLATE_NOOP(
                      "TPublisher",
                      "[MQTT] %1 に使えない文字「%2」があるため、MQTT には何も送信しません"),
                  k.Name)
          .arg(CharacterName(*c));
    if (k.Topic && !k.Value.empty() && k.Value[0] == '$')
      return says(
          QT_TRANSLATE_NOOP("TPublisher",
                            "[MQTT] %1 は「$」で始められないため、MQTT には何も送信しません"),
          k.Name);
    if (k.Topic && !k.Value.empty() &&
        (k.Value.front() == '/' || k.Value.back() == '/' ||
         k.Value.find("//") != std::string::npos))
      return says(
          QT_TRANSLATE_NOOP("TPublisher",
                            "[MQTT] %1 に空の階層（先頭・末尾の「/」か「//」）があるため、MQTT "
                            "には何も送信しません"),
          k.Name);
  }
  return {};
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

namespace {

// Home Assistant's entity ids: lower-case letters, digits and single
// underscores, none at either end.
std::string EntitySlug(const std::string &text) {
  std::string slug;
  for (char c : text) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9'))
      slug += lower;
    else if (!slug.empty() && slug.back() != '_')
      slug += '_';
  }
  while (!slug.empty() && slug.back() == '_')
    slug.pop_back();
  return slug.empty() ? std::string("ostrelle") : slug;
}

QJsonObject Available(const std::string &topic) {
  return {{"topic", Text(topic)},
          {"payload_available", "online"},
          {"payload_not_available", "offline"}};
}

} // namespace

int ExpireAfterSeconds(int interval) {
  return std::max(3 * interval, 10);
}

std::vector<TPublishMessage> DiscoveryMessages(const TPublishSettings &settings, uint8_t revision) {
  enum TKind { Live, Count, Mean, Level, Alarm };
  struct TEntity {
    const char *Component;
    const char *Key;
    const char *Name; // UTF-8
    TKind Kind;
    const char *Topic; // under <Topic>/
    const char *Template;
    const char *Unit; // UTF-8
    int Precision;    // -1: none
  };
  // Home Assistant writes micro with the Greek letter (U+03BC).
  static const char *const dose = "\u03bcSv/h";
  static const TEntity entities[] = {
      // The names are part of the payload, which is the same whatever the
      // interface language.
      {"sensor", "cpm", "計数率", Live, "state", "{{ value_json.cpm }}", "CPM", 0},
      {"sensor", "usvh", "線量率", Live, "state", "{{ value_json.usvh }}", dose, 3},
      {"sensor", "count", "積算カウント", Count, "state", "{{ value_json.count }}", "", -1},
      {"sensor", "period_cpm", "期間平均計数率", Mean, "log", "{{ value_json.cpm }}", "CPM", 1},
      {"sensor", "period_usvh", "期間平均線量率", Mean, "log", "{{ value_json.usvh }}", dose, 3},
      {"sensor", "alarm", "警報レベル", Level, "alarm", "{{ value }}", "", -1},
      // On while any alarm level is reached; "None" (not asserted) stays unknown.
      {"binary_sensor", "alarm_active", "警報", Alarm, "alarm",
       "{% if value == 'None' %}None{% elif value | int(0) > 0 %}ON{% else %}OFF{% endif %}", "",
       -1},
  };
  const std::string id = ObjectId(settings.ClientId);
  const std::string slug = EntitySlug(settings.Topic);
  const QJsonObject device{
      {"identifiers", QJsonArray{Text(id)}},
      {"name", Text(settings.ClientId)},
      {"model", "Morvane"},
      {"sw_version", Text(FormatFloat("0.0", revision / 10.0))},
  };
  const QJsonObject origin{{"name", "Ostrelle"}, {"sw_version", OSTRELLE_VERSION}};
  const QJsonArray availability{Available(settings.Topic + "/status"),
                                Available(settings.Topic + "/counter")};
  std::vector<TPublishMessage> messages;
  for (const TEntity &e : entities) {
    const std::string objectId = id + "_" + e.Key;
    QJsonObject config{
        {"name", QString::fromUtf8(e.Name)},
        {"unique_id", Text(objectId)},
        {"default_entity_id", Text(std::string(e.Component) + "." + slug + "_" + e.Key)},
        {"state_topic", Text(settings.Topic + "/" + e.Topic)},
        {"value_template", e.Template},
        {"icon", e.Kind == Alarm ? "mdi:radioactive-circle" : "mdi:radioactive"},
        {"availability", availability},
        {"availability_mode", "all"},
        {"device", device},
        {"origin", origin},
    };
    switch (e.Kind) {
    case Live:
      config.insert("state_class", "measurement");
      config.insert("expire_after", ExpireAfterSeconds(settings.Interval));
      break;
    case Count:
      config.insert("state_class", "total_increasing");
      config.insert("expire_after", ExpireAfterSeconds(settings.Interval));
      break;
    case Mean:
      config.insert("state_class", "measurement");
      break;
    case Level:
      config.insert("device_class", "enum");
      config.insert("options", QJsonArray{"0", "1", "2"});
      break;
    case Alarm:
      config.insert("device_class", "safety");
      break;
    }
    if (*e.Unit)
      config.insert("unit_of_measurement", QString::fromUtf8(e.Unit));
    if (e.Precision >= 0)
      config.insert("suggested_display_precision", e.Precision);
    messages.push_back(
        {settings.DiscoveryPrefix + "/" + e.Component + "/" + objectId + "/config", Json(config)});
  }
  return messages;
}

// ---------------------------------------------------------------------------

// What the window's thread and the client's thread share. Lock is held only
// for bookkeeping, for the journal and for handing messages to the client
// library, which queues them and never waits for the network.
struct TPublisher::TShared {
  TPublishSettings Config;
  std::string StatusTopic, StateTopic, LogTopic, AlarmTopic, CounterTopic;
  mosquitto *Mosq = nullptr;
  std::atomic<bool> Connected{false}; // accepted, and the library's resends queued
  std::atomic<int> Attempts{0};

  std::mutex Lock;
  std::condition_variable Wake;
  bool Stopping = false;
  bool Finished = false;
  bool Announce = false; // status, discovery, alarm and counter are due after a connect
  struct THeld {
    QByteArray Payload;
    uint64_t Seq = 0; // its number in the journal
    int Mid = -1;     // -1: not handed to the library yet
  };
  // The first HandedOut entries are with the library, which sends them again
  // itself after a reconnect; an entry leaves only when the broker acknowledged it.
  std::deque<THeld> Log;
  size_t HandedOut = 0;
  size_t Dropped = 0;
  uint64_t NextSeq = 1;
  TPublishJournal Journal;
  bool JournalFailed = false;
  bool CounterKnown = false;
  uint8_t Revision = 0;
  bool DiscoveryDue = false;
  int Alarm = NotAsserted;
  int AlarmSent = NothingSent;
  bool CounterOnline = false;
  int CounterSent = NothingSent;
  int OfflineMid = -1;
  bool OfflineAcked = false;

  // The client's thread only.
  bool ConnackOk = false;
  bool Refused = false; // the broker answered the connect with a refusal
  bool SessionEnded = false;
  int EndCode = MOSQ_ERR_SUCCESS; // how the session ended, as the disconnect callback saw it
  QString TlsReason;              // the TLS library's last complaint in this try
  QString Said;                   // the problem said last; empty once a connection lasted
  std::chrono::steady_clock::time_point ConnectedAt;
  bool Stable = false;

  static constexpr int NotAsserted = -1; // the alarm payload "None"
  static constexpr int NothingSent = -2;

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

  static QByteArray AlarmPayload(int alarm) {
    return alarm >= 0 ? QByteArray::number(alarm) : QByteArray("None");
  }

  // Lock held: hands over whatever is due, in order.
  void Pump() {
    if (!Connected || Stopping)
      return;
    if (Announce) {
      Announce = false;
      Publish(StatusTopic, "online", 1, true);
      DiscoveryDue = CounterKnown;
      // Whatever an earlier run left retained is replaced by what holds now.
      AlarmSent = NothingSent;
      CounterSent = NothingSent;
    }
    if (DiscoveryDue) {
      DiscoveryDue = false;
      if (Config.Discovery)
        for (const TPublishMessage &m : DiscoveryMessages(Config, Revision))
          Publish(m.Topic, m.Payload, 1, true);
    }
    if (Alarm != AlarmSent) {
      AlarmSent = Alarm;
      Publish(AlarmTopic, AlarmPayload(Alarm), 1, true);
    }
    if (int(CounterOnline) != CounterSent) {
      CounterSent = int(CounterOnline);
      Publish(CounterTopic, CounterOnline ? "online" : "offline", 1, true);
    }
    while (HandedOut < Log.size() && HandedOut < Window) {
      int mid = -1;
      if (Publish(LogTopic, Log[HandedOut].Payload, 1, false, &mid) != MOSQ_ERR_SUCCESS)
        break;
      Log[HandedOut].Mid = mid;
      ++HandedOut;
    }
  }

  // Lock held; a journal that fails is said once, and the messages stay in
  // memory.
  void JournalFailure(QString &report) {
    if (!JournalFailed && !Journal.Error().isEmpty()) {
      JournalFailed = true;
      report = Journal.Error();
    }
  }

  // Lock held; returns the line to report, if any.
  QString Hold(QByteArray payload) {
    QString report;
    const uint64_t seq = NextSeq++;
    if (Journal.IsOpen() && !Journal.Add(seq, payload))
      JournalFailure(report);
    Log.push_back({std::move(payload), seq, -1});
    while (Log.size() > HeldBound && HandedOut < Log.size()) {
      const auto oldest =
          Log.begin() + static_cast<std::ptrdiff_t>(HandedOut); // the oldest waiting
      Journal.Done(oldest->Seq);
      Log.erase(oldest);
      if (Dropped++ == 0)
        report =
            Tr(QT_TRANSLATE_NOOP(
                   "TPublisher",
                   "MQTT ブローカーに届けられないログが %1 件を超えたため、古いものから捨てます"))
                .arg(HeldBound);
    }
    return report;
  }

  // The client's thread: says a problem once, not again while it lasts.
  void Say(const QString &text) {
    if (Said == text)
      return;
    Said = text;
    Report(text);
  }

  // The client's thread: the cause of an ended or failed try, in words.
  QString Cause(int rc, int error) const {
    switch (rc) {
    case MOSQ_ERR_CONN_LOST:
    case MOSQ_ERR_NO_CONN:
      return Tr(QT_TRANSLATE_NOOP("TPublisher", "ブローカーが接続を閉じました"));
    case MOSQ_ERR_PROTOCOL:
    case MOSQ_ERR_MALFORMED_PACKET:
    case MOSQ_ERR_MALFORMED_UTF8:
    case MOSQ_ERR_DUPLICATE_PROPERTY:
    case MOSQ_ERR_QOS_NOT_SUPPORTED:
    case MOSQ_ERR_OVERSIZE_PACKET:
      return Tr(QT_TRANSLATE_NOOP("TPublisher",
                                  "プロトコルエラー: ブローカーの応答が MQTT ではありません"));
    case MOSQ_ERR_KEEPALIVE:
      return Tr(QT_TRANSLATE_NOOP("TPublisher", "タイムアウト: ブローカーが応答しません"));
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
      return Tr(QT_TRANSLATE_NOOP("TPublisher", "TLS の失敗: %1"))
          .arg(TlsReason.isEmpty() ? QString::fromUtf8(mosquitto_strerror(rc)) : TlsReason);
    case MOSQ_ERR_EAI:
      return Tr(QT_TRANSLATE_NOOP("TPublisher", "ホスト名 %1 を解決できません"))
          .arg(Text(Config.Host));
    case MOSQ_ERR_ERRNO:
      // A reset is the broker closing too, with our last bytes unread.
      if (error != 0 && error != ECONNRESET && error != EPIPE)
        return QString::fromLocal8Bit(std::strerror(error));
      return Tr(QT_TRANSLATE_NOOP("TPublisher", "ブローカーが接続を閉じました"));
    default:
      return QString::fromUtf8(mosquitto_strerror(rc)) + QStringLiteral(" (%1)").arg(rc);
    }
  }

  static void OnConnect(mosquitto *, void *self, int rc) {
    auto *s = static_cast<TShared *>(self);
    s->ConnackOk = rc == 0;
    s->Refused = rc != 0;
    if (rc != 0)
      s->Say(Tr(QT_TRANSLATE_NOOP("TPublisher", "MQTT ブローカーが接続を拒否しました（%1）"))
                 .arg(QString::fromUtf8(mosquitto_connack_string(rc))));
  }
  static void OnDisconnect(mosquitto *, void *self, int rc) {
    auto *s = static_cast<TShared *>(self);
    s->SessionEnded = true;
    s->EndCode = rc;
    s->Connected = false;
  }
  static void OnLog(mosquitto *, void *self, int level, const char *text) {
    // The TLS library's reason reaches us only as a log line.
    auto *s = static_cast<TShared *>(self);
    if (level == MOSQ_LOG_ERR && s->TlsReason.isEmpty() && std::strstr(text, "OpenSSL Error"))
      s->TlsReason = QString::fromUtf8(text).section(QLatin1String(": "), 1).trimmed();
  }
  static void OnPublish(mosquitto *, void *self, int mid) {
    auto *s = static_cast<TShared *>(self);
    std::lock_guard<std::mutex> guard(s->Lock);
    if (mid == s->OfflineMid)
      s->OfflineAcked = true;
    for (size_t i = 0; i < s->HandedOut; ++i) {
      if (s->Log[i].Mid == mid) {
        s->Journal.Done(s->Log[i].Seq);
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
    using Clock = std::chrono::steady_clock;
    int delay = 1;
    bool socket = false;
    bool initialised = false;
    Clock::time_point triedAt;
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(Lock);
        if (Stopping)
          break;
      }
      if (!socket) {
        ++Attempts;
        ConnackOk = false;
        Refused = false;
        SessionEnded = false;
        EndCode = MOSQ_ERR_SUCCESS;
        TlsReason.clear();
        triedAt = Clock::now();
        // Non-blocking TCP connect; a name is looked up here, on this thread.
        const int rc = initialised ? mosquitto_reconnect_async(Mosq)
                                   : mosquitto_connect_async(Mosq, Config.Host.c_str(), Config.Port,
                                                             KeepAliveSeconds);
        const int error = errno;
        if (rc != MOSQ_ERR_INVAL && rc != MOSQ_ERR_NOMEM)
          initialised = true;
        if (rc != MOSQ_ERR_SUCCESS) {
          Say(Tr(QT_TRANSLATE_NOOP("TPublisher", "MQTT ブローカーに接続できません（%1）"))
                  .arg(Cause(rc, error)));
          if (!Backoff(delay))
            break;
          continue;
        }
        socket = true;
      }
      int rc = mosquitto_loop(Mosq, LoopTimeoutMs, 1);
      const int error = errno;
      // A broker that takes the connection but never answers it.
      if (rc == MOSQ_ERR_SUCCESS && !ConnackOk && !SessionEnded &&
          Clock::now() - triedAt > std::chrono::seconds(AnswerSeconds))
        rc = MOSQ_ERR_KEEPALIVE;
      if (rc == MOSQ_ERR_SUCCESS && !SessionEnded) {
        std::lock_guard<std::mutex> guard(Lock);
        if (ConnackOk && !Connected) {
          // The library has queued its own resends by now; ours go after them.
          Connected = true;
          Announce = true;
          ConnectedAt = Clock::now();
          Stable = false;
          if (Dropped > 0)
            Report(Tr(QT_TRANSLATE_NOOP("TPublisher",
                                        "MQTT ブローカーに届けられなかったログ %1 件を捨てました"))
                       .arg(Dropped));
          Dropped = 0;
        }
        if (Connected && !Stable &&
            Clock::now() - ConnectedAt >= std::chrono::seconds(StableSeconds)) {
          // The connection holds: whatever was wrong is over.
          Stable = true;
          delay = 1;
          if (!Said.isEmpty())
            Report(Tr(QT_TRANSLATE_NOOP("TPublisher", "MQTT ブローカーに接続しました")));
          Said.clear();
        }
        Pump();
        continue;
      }
      // The connection ended, or was never made. A connection that did not
      // last keeps the back-off growing, so a broker that takes every
      // connection and drops it again is not hammered.
      socket = false;
      Connected = false;
      if (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN)
        rc = EndCode != MOSQ_ERR_SUCCESS ? EndCode : MOSQ_ERR_CONN_LOST;
      if (ConnackOk)
        Say(Tr(QT_TRANSLATE_NOOP("TPublisher", "MQTT ブローカーとの接続が切れました（%1）"))
                .arg(Cause(rc, error)));
      else if (!Refused) // said already, with the broker's reason
        Say(Tr(QT_TRANSLATE_NOOP("TPublisher", "MQTT ブローカーに接続できません（%1）"))
                .arg(Cause(rc, error)));
      if (!Backoff(delay))
        break;
    }
    if (socket) {
      // "offline" was queued by the stop when connected; let it reach the
      // broker, then leave cleanly (a clean leave suppresses the last will).
      const auto deadline = Clock::now() + std::chrono::seconds(2);
      for (;;) {
        {
          std::lock_guard<std::mutex> guard(Lock);
          if (OfflineMid < 0 || OfflineAcked)
            break;
        }
        if (Clock::now() > deadline || mosquitto_loop(Mosq, 100, 1) != MOSQ_ERR_SUCCESS)
          break;
      }
      mosquitto_disconnect(Mosq);
      while (!SessionEnded && Clock::now() < deadline)
        if (mosquitto_loop(Mosq, 100, 1) != MOSQ_ERR_SUCCESS)
          break;
    }
    std::lock_guard<std::mutex> guard(Lock);
    Finished = true;
    Wake.notify_all();
  }
};

void PublishReport(const QString &text) {
  Report(text);
}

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
  s.CounterTopic = Config.Topic + "/counter";
  if (!Config.Journal.empty()) {
    // What an earlier run could not deliver goes first, in its order.
    std::vector<TPublishJournal::TEntry> pending;
    if (s.Journal.Open(Config.Journal, pending)) {
      for (TPublishJournal::TEntry &e : pending)
        s.Log.push_back({std::move(e.Payload), e.Seq, -1});
      s.NextSeq = s.Journal.NextSeq();
    } else {
      QString report;
      s.JournalFailure(report);
      Report(report);
    }
  }
  s.Mosq = mosquitto_new(Config.ClientId.c_str(), true, &s);
  if (!s.Mosq) {
    Report(Tr(QT_TRANSLATE_NOOP("TPublisher", "MQTT クライアントを作成できません")));
    return;
  }
  mosquitto_threaded_set(s.Mosq, true); // our thread runs the loop
  mosquitto_connect_callback_set(s.Mosq, &TShared::OnConnect);
  mosquitto_disconnect_callback_set(s.Mosq, &TShared::OnDisconnect);
  mosquitto_publish_callback_set(s.Mosq, &TShared::OnPublish);
  mosquitto_log_callback_set(s.Mosq, &TShared::OnLog);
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
  // A loop that did not end in time may still see acknowledgements; they no
  // longer reach the file, and what it holds is delivered after the next
  // start (again, should the broker have had it: QoS 1 allows that).
  std::lock_guard<std::mutex> guard(Shared->Lock);
  Shared->Journal.Close();
}

void TPublisher::Stop() {
  if (!Loop.joinable())
    return;
  TShared &s = *Shared;
  std::unique_lock<std::mutex> lock(s.Lock);
  s.Stopping = true;
  if (s.Connected) {
    // The counter's values end with the program.
    if (s.CounterSent != 0)
      s.Publish(s.CounterTopic, "offline", 1, true);
    if (s.AlarmSent != TShared::NotAsserted)
      s.Publish(s.AlarmTopic, "None", 1, true);
    s.Publish(s.StatusTopic, "offline", 1, true, &s.OfflineMid);
  }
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

void TPublisher::ForgetLiveValues() {
  LastState = 0;
  LastAlarm = TShared::NotAsserted;
  CounterLive = false;
}

void TPublisher::CounterConnected(const TGeiger &geiger) {
  AverageTime = geiger.AverageTime;
  Level1 = geiger.AlarmLevel1;
  Level2 = geiger.AlarmLevel2;
  LevelsKnown = true;
  ForgetLiveValues();
  if (!Loop.joinable())
    return;
  std::lock_guard<std::mutex> guard(Shared->Lock);
  Shared->CounterKnown = true;
  Shared->Revision = geiger.Revision;
  Shared->DiscoveryDue = true;
  Shared->Pump();
}

void TPublisher::CounterDisconnected() {
  LevelsKnown = false;
  ForgetLiveValues();
  if (!Loop.joinable())
    return;
  std::lock_guard<std::mutex> guard(Shared->Lock);
  Shared->CounterOnline = false;
  Shared->Alarm = TShared::NotAsserted;
  Shared->Pump();
}

void TPublisher::PublishState(TDateTime t, uint32_t count, double cpm, double dose) {
  if (!Loop.joinable())
    return;
  const bool due =
      LastState == 0 || t < LastState || (t - LastState) * 86400.0 > Config.Interval - 0.5;
  const int alarm = LevelsKnown ? AlarmLevel(cpm, AverageTime, Level1, Level2) : LastAlarm;
  const bool alarmChanged = alarm != LastAlarm;
  const bool goesLive = !CounterLive;
  if (!due && !alarmChanged && !goesLive)
    return;
  LastAlarm = alarm;
  CounterLive = true;
  TShared &s = *Shared;
  QByteArray payload;
  if (due) {
    LastState = t;
    if (s.Connected) // skipped while the broker is away
      payload = StatePayload(t, count, cpm, dose);
  }
  std::lock_guard<std::mutex> guard(s.Lock);
  s.Alarm = alarm;
  // The fresh value goes before "online", so nothing old is shown as current.
  if (!payload.isEmpty() && s.Connected && !s.Stopping)
    s.Publish(s.StateTopic, payload, 0, false);
  s.CounterOnline = true;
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
  for (TShared::THeld &h : Shared->Log) {
    Shared->Journal.Done(h.Seq); // whoever takes them keeps them now
    held.push_back(std::move(h.Payload));
  }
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
    for (TShared::THeld &h : later)
      Shared->Journal.Done(h.Seq); // numbered again below, after the adopted ones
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
                                            const TIniFile &ini, QString *problem) {
  std::optional<TPublishSettings> settings = ReadPublishSettings(ini);
  if (settings) {
    const QString why = PublishSettingsProblem(*settings);
    if (!why.isEmpty()) {
      if (problem)
        *problem = why;
      else
        Report(why);
      settings.reset();
    }
  }
  if (!settings)
    return nullptr; // a journal stays on disk for a later start
  if (current && current->Settings() == *settings)
    return current;
  std::vector<QByteArray> held;
  if (current) {
    const bool sameJournal =
        !settings->Journal.empty() && current->Settings().Journal == settings->Journal;
    // With the same journal the next publisher reads the held messages from it.
    if (!sameJournal) {
      current->Stop();
      held = current->TakeHeld();
    }
    current.reset();
  }
  auto next = std::make_unique<TPublisher>(*settings);
  next->AdoptHeld(std::move(held));
  return next;
}
