#include "publish/Publisher.h"

#include <QCoreApplication>
#include <mutex>

#include "device/Geiger.h"
#include "publish/BrokerClient.h"
#include "publish/Discovery.h"
#include "publish/HeldLog.h"
#include "publish/Payloads.h"
#include "settings/IniFile.h"

namespace {

QString Tr(const char *text) {
  return QCoreApplication::translate("TPublisher", text);
}

// Log messages handed to the client library at a time; the rest wait in
// our own queue, so the library never holds more than a few.
constexpr size_t Window = 8;

void Say(const QStringList &lines) {
  for (const QString &line : lines)
    PublishReport(line);
}

} // namespace

// What the window's thread and the client's thread share, under Lock. Lock
// is held only for bookkeeping, for the journal and for handing messages to
// the client library, which queues them and never waits for the network.
struct TPublisher::TShared {
  explicit TShared(const TPublishSettings &config)
      : Config(config), StatusTopic(config.Topic + "/status"), StateTopic(config.Topic + "/state"),
        LogTopic(config.Topic + "/log"), AlarmTopic(config.Topic + "/alarm"),
        CounterTopic(config.Topic + "/counter"), Client(config, Lock) {}

  const TPublishSettings Config;
  const std::string StatusTopic, StateTopic, LogTopic, AlarmTopic, CounterTopic;
  std::mutex Lock;
  TBrokerClient Client;

  THeldLog Log{HeldBound};
  bool Announce = false; // status, discovery, alarm and counter are due after a connect
  bool CounterKnown = false;
  uint8_t Revision = 0;
  bool DiscoveryDue = false;
  int Alarm = NotAsserted;
  int AlarmSent = NothingSent;
  bool CounterOnline = false;
  int CounterSent = NothingSent;

  static constexpr int NotAsserted = -1; // the alarm payload "None"
  static constexpr int NothingSent = -2;

  static QByteArray AlarmPayload(int alarm) {
    return alarm >= 0 ? QByteArray::number(alarm) : QByteArray("None");
  }

  // Lock held: hands over whatever is due, in order.
  void Pump() {
    if (!Client.Connected() || Client.Stopping())
      return;
    if (Announce) {
      Announce = false;
      Client.Publish(StatusTopic, "online", 1, true);
      DiscoveryDue = CounterKnown;
      // Whatever an earlier run left retained is replaced by what holds now.
      AlarmSent = NothingSent;
      CounterSent = NothingSent;
    }
    if (DiscoveryDue) {
      DiscoveryDue = false;
      if (Config.Discovery)
        for (const TPublishMessage &m : DiscoveryMessages(Config, Revision))
          Client.Publish(m.Topic, m.Payload, 1, true);
    }
    if (Alarm != AlarmSent) {
      AlarmSent = Alarm;
      Client.Publish(AlarmTopic, AlarmPayload(Alarm), 1, true);
    }
    if (int(CounterOnline) != CounterSent) {
      CounterSent = int(CounterOnline);
      Client.Publish(CounterTopic, CounterOnline ? "online" : "offline", 1, true);
    }
    Log.HandOut(Window, [this](const QByteArray &payload, int &mid) {
      return Client.Publish(LogTopic, payload, 1, false, &mid) == 0;
    });
  }

  // Lock held, on the client's thread: a new session at the broker.
  void Connected() {
    Announce = true;
    if (const size_t dropped = Log.TakeDropped())
      PublishReport(Tr(QT_TRANSLATE_NOOP("TPublisher",
                                         "MQTT ブローカーに届けられなかったログ %1 件を捨てました"))
                        .arg(dropped));
  }
};

TPublisher::TPublisher(TPublishSettings settings)
    : Config(std::move(settings)), Shared(std::make_shared<TShared>(Config)) {
  TShared &s = *Shared;
  // What an earlier run could not deliver goes first, in its order.
  if (!Config.Journal.empty())
    Say(s.Log.OpenJournal(Config.Journal));
  TBrokerClient::THooks hooks;
  TShared *shared = &s; // the loop's thread owns a reference to it
  hooks.Connected = [shared] { shared->Connected(); };
  hooks.Pass = [shared] {
    shared->Pump();
    Say(shared->Log.Retry());
  };
  hooks.Acknowledged = [shared](int mid) { Say(shared->Log.Acknowledged(mid)); };
  // Syncing the journal waits for the disk: here on the client's thread,
  // without the lock, never on the window's.
  hooks.Background = [shared] {
    TSyncHandle sync;
    {
      std::lock_guard<std::mutex> guard(shared->Lock);
      sync = shared->Log.JournalSync();
    }
    if (!sync.Valid() || sync.Sync())
      return;
    QStringList said;
    {
      std::lock_guard<std::mutex> guard(shared->Lock);
      said = shared->Log.JournalSyncFailed(sync.Error());
    }
    Say(said);
  };
  if (!s.Client.Create(s.StatusTopic, std::move(hooks)))
    return;
  Loop = std::thread([shared = Shared] { shared->Client.Run(); });
}

TPublisher::~TPublisher() {
  Stop();
  // A loop that did not end in time may still see acknowledgements; they no
  // longer reach the file, and what it holds is delivered after the next
  // start (again, should the broker have had it: QoS 1 allows that).
  std::lock_guard<std::mutex> guard(Shared->Lock);
  Shared->Log.CloseJournal();
}

void TPublisher::Stop() {
  if (!Loop.joinable())
    return;
  TShared &s = *Shared;
  std::unique_lock<std::mutex> lock(s.Lock);
  if (s.Client.Connected() && !s.Client.Stopping()) {
    // The counter's values end with the program.
    if (s.CounterSent != 0)
      s.Client.Publish(s.CounterTopic, "offline", 1, true);
    if (s.AlarmSent != TShared::NotAsserted)
      s.Client.Publish(s.AlarmTopic, "None", 1, true);
    s.Client.PublishLast(s.StatusTopic, "offline");
  }
  s.Client.RequestStop();
  // Bounded: a name lookup that hangs must not hold up the window.
  if (s.Client.WaitFinished(lock, std::chrono::seconds(3))) {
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
    if (s.Client.Connected()) // skipped while the broker is away
      payload = StatePayload(t, count, cpm, dose);
  }
  std::lock_guard<std::mutex> guard(s.Lock);
  s.Alarm = alarm;
  // The fresh value goes before "online", so nothing old is shown as current.
  if (!payload.isEmpty() && s.Client.Connected() && !s.Client.Stopping())
    s.Client.Publish(s.StateTopic, payload, 0, false);
  s.CounterOnline = true;
  s.Pump();
}

void TPublisher::PeriodEnded(const TPeriodLine &period) {
  if (!Loop.joinable())
    return;
  QByteArray payload = LogPayload(period);
  QStringList said;
  {
    std::lock_guard<std::mutex> guard(Shared->Lock);
    said = Shared->Log.Hold(std::move(payload));
    Shared->Pump();
    Shared->Client.Poke(); // the journal's sync
  }
  Say(said);
}

bool TPublisher::BrokerConnected() const {
  return Shared->Client.Connected();
}

size_t TPublisher::Held() const {
  std::lock_guard<std::mutex> guard(Shared->Lock);
  return Shared->Log.Size();
}

int TPublisher::ConnectAttempts() const {
  return Shared->Client.Attempts();
}

std::vector<QByteArray> TPublisher::TakeHeld() {
  std::lock_guard<std::mutex> guard(Shared->Lock);
  return Shared->Log.Take();
}

void TPublisher::AdoptHeld(std::vector<QByteArray> held) {
  if (held.empty())
    return;
  QStringList said;
  {
    std::lock_guard<std::mutex> guard(Shared->Lock);
    said = Shared->Log.Adopt(std::move(held));
    Shared->Pump();
  }
  Say(said);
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
        PublishReport(why);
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
