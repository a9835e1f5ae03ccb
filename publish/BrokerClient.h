// The connection to the broker: the libmosquitto client and the thread that
// runs its network loop. It connects again on its own after a back-off that
// keeps growing while connections do not last, and says each problem once,
// with its cause in words.
#pragma once

#include <QSet>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "publish/PublishSettings.h"

class QByteArray;
struct mosquitto;

class TBrokerClient {
public:
  // A connection that lasts this long ends a problem: the back-off starts
  // again at one second and the next problem is said again.
  static constexpr int StableSeconds = 60;
  // Seconds a broker may take to answer a connect.
  static constexpr int AnswerSeconds = 10;

  // What the owner does on the client's thread, with its lock held.
  struct THooks {
    std::function<void()> Connected; // accepted, and the library's own resends queued
    std::function<void()> Pass;      // every pass of the loop while a try is under way
    std::function<void(int mid)> Acknowledged;
    // Without the lock, after every pass and when poked: the owner's slow
    // work (a sync of its files) done on this thread, not the caller's.
    std::function<void()> Background;
  };

  // 'lock' is the owner's: it guards the hooks' state, the stop, and the
  // handing over of messages to the library.
  TBrokerClient(const TPublishSettings &config, std::mutex &lock);
  ~TBrokerClient();
  TBrokerClient(const TBrokerClient &) = delete;
  TBrokerClient &operator=(const TBrokerClient &) = delete;

  // The client with its last will ("offline", retained, on willTopic), its
  // login and TLS. False, said already, when it cannot be set up.
  bool Create(const std::string &willTopic, THooks hooks);

  // Lock held: hands a message to the library, which queues it and never
  // waits for the network.
  int Publish(const std::string &topic, const QByteArray &payload, int qos, bool retain,
              int *mid = nullptr);
  // Lock held: the last message before leaving; the loop lets it reach the
  // broker (a moment at most) before it disconnects.
  void PublishLast(const std::string &topic, const QByteArray &payload);
  // Lock held: the loop ends at its next pass, or its back-off ends at once.
  void RequestStop();
  // Lock held: Background is due soon, also while a reconnect is waited for.
  void Poke();
  bool Stopping() const { return StopRequested; } // lock held
  // 'lock' holds the owner's lock: waits at most 'timeout' for the loop to end.
  bool WaitFinished(std::unique_lock<std::mutex> &lock, std::chrono::seconds timeout);

  // The client's thread.
  void Run();

  bool Connected() const { return IsConnected; }
  int Attempts() const { return Tries; }

private:
  bool Backoff(int &delay);
  void Say(const QString &text);
  QString Cause(int rc, int error) const;
  static void OnConnect(mosquitto *, void *self, int rc);
  static void OnDisconnect(mosquitto *, void *self, int rc);
  static void OnLog(mosquitto *, void *self, int level, const char *text);
  static void OnPublish(mosquitto *, void *self, int mid);

  const TPublishSettings Config;
  std::mutex &Lock;
  THooks Hooks;
  mosquitto *Mosq = nullptr;
  std::atomic<bool> IsConnected{false}; // accepted, and the library's resends queued
  std::atomic<int> Tries{0};

  // Under Lock.
  std::condition_variable Wake;
  bool Poked = false; // guarded by the lock
  bool StopRequested = false;
  bool Finished = false;
  int LastMid = -1;
  bool LastAcked = false;

  // The client's thread only.
  bool ConnackOk = false;
  bool Refused = false; // the broker answered the connect with a refusal
  bool SessionEnded = false;
  int EndCode = 0;   // how the session ended, as the disconnect callback saw it
  QString TlsReason; // the TLS library's last complaint in this try
  // The problems said since a connection last lasted: a broker whose
  // answers vary is not said again at every try.
  QSet<QString> Said;
  std::chrono::steady_clock::time_point ConnectedAt;
  bool Stable = false;
};
