// Test helpers: Debian's mosquitto broker on a free loopback port with a
// configuration file of its own, and a subscriber that records every
// message it receives.
#pragma once

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <mosquitto.h>
#include <mutex>
#include <netinet/in.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

inline sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A port nobody listens on right now.
inline int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(0);
  socklen_t n = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

inline bool PortAccepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

struct TBroker {
  QTemporaryDir Dir;
  QProcess Process;
  int Port = FreeLoopbackPort();

  // Anonymous clients are let in unless a user is given, who then is the
  // only one. The broker keeps sessions across a stop and start.
  bool Start(const QString &user = {}, const QString &password = {}) {
    QByteArray conf = "listener " + QByteArray::number(Port) + " 127.0.0.1\n";
    conf += "persistence true\npersistence_location " + Dir.path().toUtf8() + "/\n";
    conf += "max_queued_messages 0\n"; // a subscriber behind gets everything
    // Started as root the broker would become another user, who cannot read
    // the files in our private folder.
    if (const passwd *pw = ::getpwuid(::getuid()))
      conf += "user " + QByteArray(pw->pw_name) + "\n";
    if (user.isEmpty()) {
      conf += "allow_anonymous true\n";
    } else {
      const QString file = Dir.filePath("passwords");
      if (QProcess::execute("mosquitto_passwd", {"-c", "-b", file, user, password}) != 0)
        return false;
      conf += "allow_anonymous false\npassword_file " + file.toUtf8() + "\n";
    }
    QFile f(Dir.filePath("mosquitto.conf"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      return false;
    f.write(conf);
    f.close();
    return Restart();
  }
  bool Restart() {
    Process.setStandardOutputFile(QProcess::nullDevice());
    // The broker's own log (connections, clean or not), kept across restarts.
    Process.setStandardErrorFile(Dir.filePath("broker.log"), QIODevice::Append);
    Process.start("/usr/sbin/mosquitto", {"-c", Dir.filePath("mosquitto.conf")});
    if (!Process.waitForStarted(10000))
      return false;
    for (int i = 0; i < 200 && Process.state() == QProcess::Running; ++i) {
      if (PortAccepts(Port))
        return true;
      QTest::qWait(50);
    }
    return false;
  }
  QByteArray Log() const {
    QFile f(Dir.filePath("broker.log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // A clean stop: the broker saves its sessions.
  void Stop() {
    Process.terminate();
    Process.waitForFinished(15000);
  }
  ~TBroker() {
    if (Process.state() != QProcess::NotRunning) {
      Process.kill();
      Process.waitForFinished(5000);
    }
  }
};

struct TReceived {
  std::string Topic;
  QByteArray Payload;
  bool Retain = false;
};

// Subscribes with QoS 1 to one pattern. A named subscriber keeps its session
// on the broker, so messages that arrive while it is away are kept for it.
class TSubscriber {
public:
  TSubscriber(int port, std::string pattern, const std::string &clientId = {})
      : Pattern(std::move(pattern)) {
    mosquitto_lib_init();
    Mosq = mosquitto_new(clientId.empty() ? nullptr : clientId.c_str(), clientId.empty(), this);
    mosquitto_connect_callback_set(Mosq, [](mosquitto *m, void *self, int rc) {
      if (rc == 0)
        mosquitto_subscribe(m, nullptr, static_cast<TSubscriber *>(self)->Pattern.c_str(), 1);
    });
    mosquitto_subscribe_callback_set(Mosq, [](mosquitto *, void *self, int, int, const int *) {
      static_cast<TSubscriber *>(self)->Subscribed = true;
    });
    mosquitto_message_callback_set(Mosq, [](mosquitto *, void *self, const mosquitto_message *m) {
      auto *s = static_cast<TSubscriber *>(self);
      std::lock_guard<std::mutex> guard(s->Lock);
      s->Received.push_back(
          {m->topic, QByteArray(static_cast<const char *>(m->payload), m->payloadlen), m->retain});
    });
    mosquitto_reconnect_delay_set(Mosq, 1, 1, false);
    Connected = mosquitto_connect(Mosq, "127.0.0.1", port, 10) == MOSQ_ERR_SUCCESS &&
                mosquitto_loop_start(Mosq) == MOSQ_ERR_SUCCESS;
  }
  ~TSubscriber() {
    mosquitto_disconnect(Mosq);
    mosquitto_loop_stop(Mosq, false);
    mosquitto_destroy(Mosq);
  }
  bool Ready() const { return Connected && Subscribed; }
  std::vector<TReceived> Messages() {
    std::lock_guard<std::mutex> guard(Lock);
    return Received;
  }
  std::vector<QByteArray> Payloads(const std::string &topic) {
    std::vector<QByteArray> out;
    for (const TReceived &r : Messages())
      if (r.Topic == topic)
        out.push_back(r.Payload);
    return out;
  }

private:
  std::string Pattern;
  mosquitto *Mosq = nullptr;
  bool Connected = false;
  std::atomic<bool> Subscribed{false};
  std::mutex Lock;
  std::vector<TReceived> Received;
};
