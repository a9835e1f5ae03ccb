#include "publish/BrokerClient.h"

#include <QByteArray>
#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mosquitto.h>

#include "publish/PublishReport.h"

namespace {

QString Tr(const char *text) {
  return QCoreApplication::translate("TPublisher", text);
}

constexpr int LoopTimeoutMs = 1000;
constexpr int KeepAliveSeconds = 30;
constexpr int MaxDelaySeconds = 60;

} // namespace

TBrokerClient::TBrokerClient(const TPublishSettings &config, std::mutex &lock)
    : Config(config), Lock(lock) {}

TBrokerClient::~TBrokerClient() {
  if (Mosq)
    mosquitto_destroy(Mosq);
}

bool TBrokerClient::Create(const std::string &willTopic, THooks hooks) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { mosquitto_lib_init(); });
  Hooks = std::move(hooks);
  Mosq = mosquitto_new(Config.ClientId.c_str(), true, this);
  if (!Mosq) {
    PublishReport(Tr(QT_TRANSLATE_NOOP("TPublisher", "MQTT クライアントを作成できません")));
    return false;
  }
  mosquitto_threaded_set(Mosq, true); // our thread runs the loop
  mosquitto_connect_callback_set(Mosq, &TBrokerClient::OnConnect);
  mosquitto_disconnect_callback_set(Mosq, &TBrokerClient::OnDisconnect);
  mosquitto_publish_callback_set(Mosq, &TBrokerClient::OnPublish);
  mosquitto_log_callback_set(Mosq, &TBrokerClient::OnLog);
  mosquitto_will_set(Mosq, willTopic.c_str(), 7, "offline", 1, true);
  if (!Config.User.empty())
    mosquitto_username_pw_set(Mosq, Config.User.c_str(),
                              Config.Password.empty() ? nullptr : Config.Password.c_str());
  if (Config.Tls) {
    const char *caFile = Config.CaFile.empty() ? nullptr : Config.CaFile.c_str();
#ifdef _WIN32
    if (!caFile)
      mosquitto_int_option(Mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    const int rc = caFile ? mosquitto_tls_set(Mosq, caFile, nullptr, nullptr, nullptr, nullptr)
                          : MOSQ_ERR_SUCCESS;
#else
    const int rc = mosquitto_tls_set(Mosq, caFile, caFile ? nullptr : "/etc/ssl/certs", nullptr,
                                     nullptr, nullptr);
#endif
    if (rc != MOSQ_ERR_SUCCESS) {
      // Never fall back to a plain connection: it would carry the password in clear.
      PublishReport(Tr(QT_TRANSLATE_NOOP("TPublisher", "MQTT の TLS を設定できません（%1）"))
                        .arg(QString::fromUtf8(mosquitto_strerror(rc))));
      return false;
    }
  }
  return true;
}

int TBrokerClient::Publish(const std::string &topic, const QByteArray &payload, int qos,
                           bool retain, int *mid) {
  return mosquitto_publish(Mosq, mid, topic.c_str(), static_cast<int>(payload.size()),
                           payload.constData(), qos, retain);
}

void TBrokerClient::PublishLast(const std::string &topic, const QByteArray &payload) {
  Publish(topic, payload, 1, true, &LastMid);
}

void TBrokerClient::Poke() {
  Poked = true;
  Wake.notify_all();
}

void TBrokerClient::RequestStop() {
  StopRequested = true;
  Wake.notify_all();
}

bool TBrokerClient::WaitFinished(std::unique_lock<std::mutex> &lock, std::chrono::seconds timeout) {
  return Wake.wait_for(lock, timeout, [this] { return Finished; });
}

// The client's thread: says each problem once, not again until a
// connection has lasted.
void TBrokerClient::Say(const QString &text) {
  if (Said.contains(text))
    return;
  Said.insert(text);
  PublishReport(text);
}

// The client's thread: the cause of an ended or failed try, in words.
QString TBrokerClient::Cause(int rc, int error) const {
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
        .arg(QString::fromStdString(Config.Host));
  case MOSQ_ERR_ERRNO:
    // A reset is the broker closing too, with our last bytes unread.
    if (error != 0 && error != ECONNRESET && error != EPIPE)
      return QString::fromLocal8Bit(std::strerror(error));
    return Tr(QT_TRANSLATE_NOOP("TPublisher", "ブローカーが接続を閉じました"));
  default:
    return QString::fromUtf8(mosquitto_strerror(rc)) + QStringLiteral(" (%1)").arg(rc);
  }
}

void TBrokerClient::OnConnect(mosquitto *, void *self, int rc) {
  auto *c = static_cast<TBrokerClient *>(self);
  c->ConnackOk = rc == 0;
  c->Refused = rc != 0;
  if (rc != 0)
    c->Say(Tr(QT_TRANSLATE_NOOP("TPublisher", "MQTT ブローカーが接続を拒否しました（%1）"))
               .arg(QString::fromUtf8(mosquitto_connack_string(rc))));
}

void TBrokerClient::OnDisconnect(mosquitto *, void *self, int rc) {
  auto *c = static_cast<TBrokerClient *>(self);
  c->SessionEnded = true;
  c->EndCode = rc;
  c->IsConnected = false;
}

void TBrokerClient::OnLog(mosquitto *, void *self, int level, const char *text) {
  // The TLS library's reason reaches us only as a log line.
  auto *c = static_cast<TBrokerClient *>(self);
  if (level == MOSQ_LOG_ERR && c->TlsReason.isEmpty() && std::strstr(text, "OpenSSL Error"))
    c->TlsReason = QString::fromUtf8(text).section(QLatin1String(": "), 1).trimmed();
}

void TBrokerClient::OnPublish(mosquitto *, void *self, int mid) {
  auto *c = static_cast<TBrokerClient *>(self);
  std::lock_guard<std::mutex> guard(c->Lock);
  if (mid == c->LastMid)
    c->LastAcked = true;
  if (c->Hooks.Acknowledged)
    c->Hooks.Acknowledged(mid);
}

// Waits out the back-off; false when asked to stop meanwhile.
bool TBrokerClient::Backoff(int &delay) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(delay);
  std::unique_lock<std::mutex> lock(Lock);
  while (!StopRequested) {
    if (!Wake.wait_until(lock, until, [this] { return StopRequested || Poked; }))
      break; // the wait is over
    if (Poked) {
      Poked = false;
      lock.unlock();
      if (Hooks.Background)
        Hooks.Background();
      lock.lock();
    }
  }
  delay = std::min(delay * 2, MaxDelaySeconds);
  return !StopRequested;
}

void TBrokerClient::Run() {
  using Clock = std::chrono::steady_clock;
  int delay = 1;
  bool socket = false;
  bool initialised = false;
  Clock::time_point triedAt;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(Lock);
      if (StopRequested)
        break;
    }
    if (!socket) {
      ++Tries;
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
      {
        std::lock_guard<std::mutex> guard(Lock);
        if (ConnackOk && !IsConnected) {
          // The library has queued its own resends by now; ours go after them.
          IsConnected = true;
          ConnectedAt = Clock::now();
          Stable = false;
          if (Hooks.Connected)
            Hooks.Connected();
        }
        if (IsConnected && !Stable &&
            Clock::now() - ConnectedAt >= std::chrono::seconds(StableSeconds)) {
          // The connection holds: whatever was wrong is over.
          Stable = true;
          delay = 1;
          if (!Said.isEmpty())
            PublishReport(Tr(QT_TRANSLATE_NOOP("TPublisher", "MQTT ブローカーに接続しました")));
          Said.clear();
        }
        if (Hooks.Pass)
          Hooks.Pass();
        Poked = false;
      }
      if (Hooks.Background)
        Hooks.Background();
      continue;
    }
    // The connection ended, or was never made. A connection that did not
    // last keeps the back-off growing, so a broker that takes every
    // connection and drops it again is not hammered.
    socket = false;
    IsConnected = false;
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
    // The last message was queued by the stop when connected; let it reach
    // the broker, then leave cleanly (a clean leave suppresses the last will).
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(Lock);
        if (LastMid < 0 || LastAcked)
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
