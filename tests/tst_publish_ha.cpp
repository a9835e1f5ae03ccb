// What a Home Assistant user sees, against a real mosquitto broker: the
// discovery configs, availability that follows the counter's line, topics
// refused at start-up, a broker that misbehaves, and two programs on one
// host.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QtTest>

#include "BrokerFixture.h"
#include "LinkFixture.h"
#include "MessageRecorder.h"
#include "PublishHelpers.h"
#include "ServiceEnvironment.h"
#include "app/Main.h"
#include "device/Geiger.h"
#include "publish/Publisher.h"
#include "settings/IniFile.h"

namespace {

// Index of the last message on a topic with this payload, -1 when none.
int LastIndex(const std::vector<TReceived> &messages, const std::string &topic,
              const QByteArray &payload) {
  // Walks back from the end so that the newest match wins. The index is an int because it has to
  // reach -1 to end the loop; an unsigned one would never be below zero. With no messages it
  // starts at -1 and the body is skipped.
  for (int i = int(messages.size()) - 1; i >= 0; --i)
    if (messages[i].Topic == topic && messages[i].Payload == payload)
      return i;
  return -1;
}

// Gives an empty array until something has arrived on the topic, so the QTRY macros can poll it
// from the start. An empty payload looks the same as no message.
QByteArray Last(TSubscriber &sub, const std::string &topic) {
  const std::vector<QByteArray> p = sub.Payloads(topic);
  return p.empty() ? QByteArray() : p.back();
}

// A broker that is not one: takes connections on a loopback port and
// answers each as told, from the test's own event loop.
class TFakeBroker : public QObject {
public:
  // VaryingGarbage: text at one try, at the next bytes that read as a
  // refusal, and so on.
  enum TMode { AnswerThenDrop, DropAtOnce, Garbage, VaryingGarbage, Silent };
  // The kernel picks the port and getsockname() reads it back. If a step fails, Port stays 0,
  // which misbehavingBroker() checks before it uses the fake.
  explicit TFakeBroker(TMode mode) : Mode(mode) {
    Listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    socklen_t n = sizeof a;
    if (::bind(Listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(Listener, 8) != 0 ||
        ::getsockname(Listener, reinterpret_cast<sockaddr *>(&a), &n) != 0)
      return;
    Port = ntohs(a.sin_port);
    // Connections are taken only while the test runs its event loop, as in QTest::qWait(). A
    // blocking sleep in the test would leave clients waiting in the listen queue.
    auto *accepting = new QSocketNotifier(Listener, QSocketNotifier::Read, this);
    connect(accepting, &QSocketNotifier::activated, this, [this] { Accept(); });
    Clock.start();
  }
  // Accept() at most shuts a connection down and leaves the descriptor in Open. Each one is
  // therefore closed once, here, and its number cannot be given to another connection in the
  // meantime.
  ~TFakeBroker() override {
    for (int fd : Open)
      ::close(fd);
    if (Listener >= 0)
      ::close(Listener);
  }
  int Port = 0;
  std::vector<qint64> Accepted; // ms since start of each connection

private:
  // The connection is recorded before the mode is looked at, so Accepted.size() is the number of
  // the current connection, counted from 1, in all that follows.
  void Accept() {
    const int fd = ::accept(Listener, nullptr, nullptr);
    if (fd < 0)
      return;
    Accepted.push_back(Clock.elapsed());
    Open.push_back(fd);
    if (Mode == DropAtOnce) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
    // For VaryingGarbage the odd connections get text and the even ones the refusal: the first has
    // size 1, and 1 % 2 is 1, the second has size 2 and falls through. Five tries thus give text,
    // refusal, text, refusal, text.
    if (Mode == Garbage || (Mode == VaryingGarbage && Accepted.size() % 2 == 1)) {
      const QByteArray http =
          "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html\r\n\r\n" + QByteArray(200, '-');
      (void)!::write(fd, http.constData(), size_t(http.size()));
      return;
    }
    if (Mode == VaryingGarbage) {
      // The length is given because the third byte is zero. Built as a plain C string, the array
      // would end after two bytes.
      const QByteArray refusal("\x20\x02\x00\x05\xde\xad\xbe\xef", 8);
      (void)!::write(fd, refusal.constData(), size_t(refusal.size()));
      return;
    }
    // Only AnswerThenDrop and Silent get this far. Both read what the client sends, but Silent
    // never writes anything back, so the client has to run into its own time limit.
    auto *reading = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(reading, &QSocketNotifier::activated, this, [this, fd, reading] {
      char buffer[512];
      // At end of stream or on an error the socket stays readable, and the notifier would fire
      // again without end, so it is switched off.
      if (::read(fd, buffer, sizeof buffer) <= 0) {
        reading->setEnabled(false);
        return;
      }
      // The mark sits on the notifier, and there is one notifier for each connection, so every new
      // connection gets its own single answer. Later data is read and dropped.
      if (Mode != AnswerThenDrop || reading->property("answered").toBool())
        return;
      reading->setProperty("answered", true);
      (void)!::write(fd, "\x20\x02\x00\x00", 4); // CONNACK: accepted
      // Taken over a moment later, as by a second client of the same id.
      QTimer::singleShot(300, this, [fd, reading] {
        // Switched off first, because the shutdown below makes the socket readable at end of
        // stream. The descriptor itself stays open until the destructor.
        reading->setEnabled(false);
        ::shutdown(fd, SHUT_RDWR);
      });
    });
  }
  TMode Mode;
  int Listener = -1;
  std::vector<int> Open;
  QElapsedTimer Clock;
};
} // namespace

// Said is made anew before each case and dropped after it, so the report counts in a case start
// from zero and cover only what that case caused.
class TestPublishHa : public QObject {
  Q_OBJECT

  std::unique_ptr<TReportRecorder> Said; // during each case

  std::vector<QString> ReportsNow() { return Said->Now(); }

private slots:
  // When this check fails, Qt Test runs none of the cases, so a missing broker shows as one clear
  // message and not as a row of time-outs.
  void initTestCase() {
    QVERIFY2(QFile::exists("/usr/sbin/mosquitto"), "the mosquitto broker is not installed");
  }
  void init() { Said = std::make_unique<TReportRecorder>(); }
  // Qt Test calls this after a failed check too. The message box hook has to go, since the vector
  // the cases record into is a local of the case that has ended.
  void cleanup() {
    Said.reset();
    SetMessageBoxHook({});
  }

  // Every config as Home Assistant's MQTT integration reads it.
  void discoveryConfigs() {
    TBroker broker;
    QVERIFY(broker.Start());
    // The slash, capital and hyphen are there to show the two spellings expected below. The config
    // topics keep "lab_Geiger-1", with only the slash replaced, while the entity ids need
    // "lab_geiger_1", in lower case and without the hyphen.
    TPublishSettings settings = Local(broker.Port, "lab/Geiger-1");
    // Sets the expiry expected below: the three entities fed by the state topic must carry
    // expire_after 30, three times this interval. Those fed by log and alarm carry none, so they
    // do not expire between messages.
    settings.Interval = 10;
    TPublisher publisher(settings);
    QTRY_VERIFY_WITH_TIMEOUT(publisher.BrokerConnected(), 20000);
    TGeiger geiger;
    // Comes out as sw_version "1.3" of the device in every config.
    geiger.Revision = 13;
    publisher.CounterConnected(geiger);

    // Subscribing comes after the counter was announced, so a config sent before this point
    // arrives only if the broker retained it. That is also how Home Assistant gets them when it
    // starts later than the program.
    TSubscriber sub(broker.Port, "homeassistant/#");
    QTRY_COMPARE_WITH_TIMEOUT(sub.Messages().size(), size_t(7), 20000);
    // The "none" values are what QJsonValue gives for a missing key: an empty string, 0, or the
    // default passed to toInt(). One comparison thus covers both a key with the right value and a
    // key that has to be absent.
    struct TExpected {
      const char *Topic;
      const char *EntityId;
      const char *StateTopic;
      const char *StateClass; // "" none
      int ExpireAfter;        // 0 none
      const char *Unit;       // "" none
      int Precision;          // -1 none
    };
    // This is U+03BC, the Greek letter. The micro sign U+00B5 looks the same but is another
    // character, and a unit spelled with it would not compare equal.
    const QString micro = QString::fromUtf8("\u03bcSv/h");
    const TExpected expected[] = {
        {"sensor/ostrelle-test-lab_Geiger-1_cpm", "sensor.lab_geiger_1_cpm", "state", "measurement",
         30, "CPM", 0},
        {"sensor/ostrelle-test-lab_Geiger-1_usvh", "sensor.lab_geiger_1_usvh", "state",
         "measurement", 30, "\u03bcSv/h", 3},
        {"sensor/ostrelle-test-lab_Geiger-1_count", "sensor.lab_geiger_1_count", "state",
         "total_increasing", 30, "", -1},
        {"sensor/ostrelle-test-lab_Geiger-1_period_cpm", "sensor.lab_geiger_1_period_cpm", "log",
         "measurement", 0, "CPM", 1},
        {"sensor/ostrelle-test-lab_Geiger-1_period_usvh", "sensor.lab_geiger_1_period_usvh", "log",
         "measurement", 0, "\u03bcSv/h", 3},
        {"sensor/ostrelle-test-lab_Geiger-1_alarm", "sensor.lab_geiger_1_alarm", "alarm", "", 0, "",
         -1},
        {"binary_sensor/ostrelle-test-lab_Geiger-1_alarm_active",
         "binary_sensor.lab_geiger_1_alarm_active", "alarm", "", 0, "", -1},
    };
    QSet<QString> uniqueIds;
    for (const TExpected &e : expected) {
      const std::string topic = std::string("homeassistant/") + e.Topic + "/config";
      const std::vector<QByteArray> p = sub.Payloads(topic);
      // One message exactly: a config that is absent and one that was sent twice both fail here.
      QVERIFY2(p.size() == 1, topic.c_str());
      const QJsonObject c = Object(p[0]);
      QVERIFY2(!c.isEmpty(), topic.c_str());
      uniqueIds.insert(c.value("unique_id").toString());
      QCOMPARE(c.value("default_entity_id").toString(), QString::fromLatin1(e.EntityId));
      QVERIFY(!c.contains("object_id"));
      QCOMPARE(c.value("state_topic").toString(), QStringLiteral("lab/Geiger-1/") + e.StateTopic);
      QCOMPARE(c.value("state_class").toString(), QString::fromLatin1(e.StateClass));
      QCOMPARE(c.value("expire_after").toInt(), e.ExpireAfter);
      QCOMPARE(c.value("unit_of_measurement").toString(), QString::fromUtf8(e.Unit));
      // The default has to be -1 and not 0, because 0 is a real precision here, expected for the
      // cpm entity.
      QCOMPARE(c.value("suggested_display_precision").toInt(-1), e.Precision);
      // Available only while the program is at the broker and a counter delivers.
      QVERIFY(!c.contains("availability_topic"));
      QCOMPARE(c.value("availability_mode").toString(), "all");
      const QJsonArray availability = c.value("availability").toArray();
      QCOMPARE(availability.size(), 2);
      QCOMPARE(availability[0].toObject().value("topic").toString(), "lab/Geiger-1/status");
      QCOMPARE(availability[1].toObject().value("topic").toString(), "lab/Geiger-1/counter");
      for (const QJsonValue &a : availability) {
        QCOMPARE(a.toObject().value("payload_available").toString(), "online");
        QCOMPARE(a.toObject().value("payload_not_available").toString(), "offline");
      }
      const QJsonObject origin = c.value("origin").toObject();
      QCOMPARE(origin.value("name").toString(), "Ostrelle");
      QVERIFY(QRegularExpression("^\\d+\\.\\d+")
                  .match(origin.value("sw_version").toString())
                  .hasMatch());
      QCOMPARE(c.value("device").toObject().value("sw_version").toString(), "1.3");
    }
    // A set drops duplicates, so two entities sharing a unique_id would leave fewer than seven.
    QCOMPARE(uniqueIds.size(), 7);
    QVERIFY(!micro.contains(QChar(0xB5)));

    const QJsonObject level =
        Object(sub.Payloads("homeassistant/sensor/ostrelle-test-lab_Geiger-1_alarm/config")[0]);
    QCOMPARE(level.value("device_class").toString(), "enum");
    // The options must be JSON strings. Numbers 0, 1 and 2 would not compare equal to this array.
    QCOMPARE(level.value("options").toArray(), (QJsonArray{"0", "1", "2"}));
    const QJsonObject active = Object(sub.Payloads(
        "homeassistant/binary_sensor/ostrelle-test-lab_Geiger-1_alarm_active/config")[0]);
    QCOMPARE(active.value("device_class").toString(), "safety");
    // Three outcomes are needed, not two: the alarm topic carries "None" while no counter
    // delivers, as counterTopicFollowsTheLine() shows.
    const QString tmpl = active.value("value_template").toString();
    QVERIFY(tmpl.contains("None") && tmpl.contains("ON") && tmpl.contains("OFF"));
    QCOMPARE(Object(sub.Payloads(
                        "homeassistant/sensor/ostrelle-test-lab_Geiger-1_period_usvh/config")[0])
                 .value("value_template")
                 .toString(),
             "{{ value_json.usvh }}");
  }

  // The real window and the simulated counter: unplugged, the counter topic
  // says offline at once and the alarm is withdrawn; plugged in again, a
  // fresh value comes before "online".
  void counterTopicFollowsTheLine() {
    TBroker broker;
    QVERIFY(broker.Start());
    // One subscriber takes all topics below "ha", and does so before the window exists. The
    // positions in its message list can therefore be compared across topics, which the check for a
    // fresh value relies on.
    TSubscriber sub(broker.Port, "ha/#");
    QTRY_VERIFY_WITH_TIMEOUT(sub.Ready(), 20000);
    TSimOptions o;
    o.TickIntervalMs = 100;
    o.Cpm = 600;
    // The simulated rate of 600 is far above both levels, so the alarm topic is expected to reach
    // "2".
    o.AlarmLevel1 = 10;
    o.AlarmLevel2 = 20;
    TSimFixture fixture;
    QVERIFY(fixture.Start(o));
    // Reconnect=1 carries the second half of the case: nobody presses the button again after the
    // replug, so the program has to find the counter by itself.
    TSettingsFile ini("[Port]\nDevice=" + QByteArray::fromStdString(fixture.Link) +
                      "\nReconnect=1\n[Logging]\nSave=0\n[MQTT]\nHost=127.0.0.1\nPort=" +
                      QByteArray::number(broker.Port) +
                      "\nTopic=ha\nInterval=1\nClientId=ha-test\n");
    std::vector<TBox> boxes;
    RecordMessageBoxes(boxes);
    MainForm = new TMainForm;
    QVERIFY(MainForm->Monitor.Publisher());
    QTRY_VERIFY_WITH_TIMEOUT(MainForm->Monitor.Publisher()->BrokerConnected(), 20000);
    // Before any counter: nothing an earlier run left is current.
    QTRY_COMPARE_WITH_TIMEOUT(Last(sub, "ha/counter"), QByteArray("offline"), 20000);
    // Compared without waiting, so "None" has to be there by the time "offline" has been seen on
    // the counter topic. The same order is required after the unplugging and at the end.
    QCOMPARE(Last(sub, "ha/alarm"), QByteArray("None"));

    MainForm->ButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(Last(sub, "ha/counter"), QByteArray("online"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(Last(sub, "ha/alarm"), QByteArray("2"), 20000);

    QElapsedTimer unplugged;
    unplugged.start();
    fixture.Sim->GoAway(3000, false);
    QTRY_COMPARE_WITH_TIMEOUT(Last(sub, "ha/counter"), QByteArray("offline"), 20000);
    // Measured at the subscriber, so the time includes the way through the broker and the polling
    // of the macro above.
    const qint64 toOffline = unplugged.elapsed();
    qInfo("unplugged to offline: %lld ms", toOffline);
    QVERIFY2(toOffline < 2000, qPrintable(QString::number(toOffline)));
    QCOMPARE(Last(sub, "ha/alarm"), QByteArray("None"));
    // Taken before the counter is back, so it marks the start of the stretch searched below.
    const int offlineAt = LastIndex(sub.Messages(), "ha/counter", "offline");

    QTRY_COMPARE_WITH_TIMEOUT(Last(sub, "ha/counter"), QByteArray("online"), 30000);
    const std::vector<TReceived> messages = sub.Messages();
    const int onlineAt = LastIndex(messages, "ha/counter", "online");
    // Looks for a state message after the last "offline" and before the last "online". With
    // offline at 40 and online at 44, one at 41 to 43 passes; one that comes only at 45 does not.
    bool fresh = false;
    for (int i = offlineAt; i < onlineAt; ++i)
      fresh |= messages[i].Topic == "ha/state";
    QVERIFY2(fresh, "no live value between the replug and online");
    QTRY_COMPARE_WITH_TIMEOUT(Last(sub, "ha/alarm"), QByteArray("2"), 20000);

    // Deleting the window ends the publisher in the orderly way, which has to leave all three
    // topics saying that nothing is current.
    delete MainForm;
    MainForm = nullptr;
    QTRY_COMPARE_WITH_TIMEOUT(Last(sub, "ha/status"), QByteArray("offline"), 20000);
    QCOMPARE(Last(sub, "ha/counter"), QByteArray("offline"));
    QCOMPARE(Last(sub, "ha/alarm"), QByteArray("None"));
    QVERIFY(boxes.empty());
  }

  // An empty key marks a row whose settings must be accepted; refusedSettings() branches on it.
  void refusedSettings_data() {
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("shown"); // the character or text named, "" none
    QTest::newRow("multi-level wildcard") << QByteArray("Topic=lab/#") << "Topic"
                                          << "「#」";
    QTest::newRow("single-level wildcard") << QByteArray("Topic=lab/+/a") << "Topic"
                                           << "「+」";
    QTest::newRow("prefix wildcard") << QByteArray("DiscoveryPrefix=home#") << "DiscoveryPrefix"
                                     << "「#」";
    // The z ends the escape. A C++ hex escape takes in every hex digit that follows, so a letter
    // from a to f there would change the character.
    QTest::newRow("control character") << QByteArray("Topic=a\x01z") << "Topic"
                                       << "U+0001";
    QTest::newRow("client id control character") << QByteArray("ClientId=a\x7f") << "ClientId"
                                                 << "U+007F";
    // The two bytes are U+0085 in UTF-8, so the check has to look at decoded characters; neither
    // byte alone is the one to be named.
    QTest::newRow("C1 control character") << QByteArray("Topic=a\xc2\x85z") << "Topic"
                                          << "U+0085";
    QTest::newRow("leading slash") << QByteArray("Topic=/lab") << "Topic"
                                   << "";
    QTest::newRow("trailing slash") << QByteArray("Topic=lab/") << "Topic"
                                    << "";
    QTest::newRow("empty level") << QByteArray("DiscoveryPrefix=ha//x") << "DiscoveryPrefix"
                                 << "";
    QTest::newRow("broker's own topics") << QByteArray("Topic=$SYS/x") << "Topic"
                                         << "「$」";
    // The settings file gives 2047 characters of a value at most, and cuts
    // a longer one there.
    QTest::newRow("Topic cut by the settings file") << "Topic=" + QByteArray(3000, 'a') << "Topic"
                                                    << "2046";
    QTest::newRow("ClientId cut by the settings file")
        << "ClientId=" + QByteArray(2500, 'c') << "ClientId"
        << "2046";
    // Wildcards are refused in topics only: "+#" passes in the ClientId, and a space or a
    // non-ASCII letter passes in the Topic.
    QTest::newRow("accepted") << QByteArray("Topic=lab/geiger 1/μ\nClientId=ＡＢ+#") << ""
                              << "";
    // The other side of the two rows above. A value of 2047 characters may have been cut, so it is
    // refused, and 2046 is the longest that passes.
    QTest::newRow("longest accepted")
        << "Topic=" + QByteArray(2046, 't') + "\nClientId=" + QByteArray(2046, 'c') << ""
        << "";
  }
  // Through the window's start-up: one line, one box, no publisher, and
  // nothing at the broker.
  void refusedSettings() {
    QFETCH(QByteArray, section);
    QFETCH(QString, key);
    QFETCH(QString, shown);
    TBroker broker;
    QVERIFY(broker.Start());
    // In MQTT "#" does not match topics that begin with "$", so the broker's own $SYS messages
    // cannot spoil the checks for an empty list.
    TSubscriber sub(broker.Port, "#");
    QTRY_VERIFY_WITH_TIMEOUT(sub.Ready(), 20000);
    TSettingsFile ini("[MQTT]\nHost=127.0.0.1\nPort=" + QByteArray::number(broker.Port) + "\n" +
                      section + "\n");
    std::vector<TBox> boxes;
    RecordMessageBoxes(boxes);
    MainForm = new TMainForm;
    const bool refused = !key.isEmpty();
    QCOMPARE(MainForm->Monitor.Publisher() == nullptr, refused);
    if (refused) {
      QCOMPARE(ReportsNow().size(), size_t(1));
      const QString line = ReportsNow()[0];
      // The space after the key makes sure the whole name is meant. Rows with an empty "shown"
      // check the key alone, since every string contains the empty one.
      QVERIFY2(line.contains("[MQTT] " + key + " ") && line.contains(shown), qPrintable(line));
      QVERIFY(!line.contains('\n'));
      QCOMPARE(boxes.size(), size_t(1));
      QCOMPARE(boxes[0].Text, line);
      // That nothing is sent can only be seen by giving it time to happen.
      QTest::qWait(1500);
      QVERIFY(sub.Messages().empty());
    } else {
      QVERIFY(boxes.empty());
      QTRY_VERIFY_WITH_TIMEOUT(!sub.Messages().empty(), 20000);
    }
    delete MainForm;
    MainForm = nullptr;
  }

  // The real program without a window, as a service runs it: one line
  // while the section stays as it is, also past the 接続 to the counter at
  // start-up.
  void refusedByTheRunningProgram() {
    TBroker broker;
    QVERIFY(broker.Start());
    TSubscriber sub(broker.Port, "#");
    QTRY_VERIFY_WITH_TIMEOUT(sub.Ready(), 20000);
    TSimFixture counter;
    QVERIFY(counter.Start({}));
    QTemporaryDir dir;
    // The program is copied into a directory of its own so that it reads the settings written
    // beside the copy. QFile::copy() carries the permissions over, so the copy can be run.
    const QString exe = dir.filePath("ostrelle");
    QVERIFY(QFile::copy(OSTRELLE_EXE, exe));
    QFile ini(exe + ".ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Port]\nDevice=" + QByteArray::fromStdString(counter.Link) +
              "\n[Logging]\nSave=0\n[MQTT]\nHost=127.0.0.1\nPort=" +
              QByteArray::number(broker.Port) + "\nTopic=lab/#\n");
    // Closed before the start, since the text may still be in the file's buffer and the child
    // would read an incomplete file.
    ini.close();
    QProcess child;
    child.setProcessEnvironment(ServiceEnvironment());
    child.start(exe, {"--headless"});
    QVERIFY(child.waitForStarted());
    QString err;
    // Connected to the counter: the section was read again at 接続.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&counter] {
          // The macro evaluates the lambda anew at each poll, so the trace is searched again until
          // the byte turns up.
          for (const TTraceEntry &e : counter.Sim->Trace())
            if (e.Byte == '@')
              return true;
          return false;
        }(),
        30000);
    // Leaves time for a second report to appear, if there were one, before the program is stopped
    // and its lines are counted.
    QTest::qWait(3000);
    child.terminate();
    QVERIFY(child.waitForFinished(20000));
    err += QString::fromUtf8(child.readAllStandardError());
    QCOMPARE(err.count("[MQTT] Topic"), 1);
    QVERIFY2(err.contains(QStringLiteral("「#」")), qPrintable(err));
    QVERIFY(sub.Messages().empty());
  }

  // Backs off while connections do not last; each problem said once, in
  // words.
  void misbehavingBroker_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("said"); // one line each, in this order
    // Long enough for several tries. With pauses of 1, 2, 4 and 8 seconds the tries fall at about
    // 0, 1, 3, 7 and 15 seconds, so 20 seconds hold five and 8 seconds hold four.
    QTest::addColumn<int>("seconds");
    QTest::newRow("accepts, answers, drops")
        << int(TFakeBroker::AnswerThenDrop) << QStringList{"ブローカーが接続を閉じました"} << 20;
    QTest::newRow("accepts and drops at once")
        << int(TFakeBroker::DropAtOnce) << QStringList{"ブローカーが接続を閉じました"} << 12;
    QTest::newRow("speaks no MQTT")
        << int(TFakeBroker::Garbage) << QStringList{"プロトコルエラー"} << 8;
    // Five tries, two kinds of answer: each said once.
    QTest::newRow("speaks no MQTT, differently each time")
        << int(TFakeBroker::VaryingGarbage) << QStringList{"プロトコルエラー", "拒否"} << 20;
    QTest::newRow("never answers") << int(TFakeBroker::Silent) << QStringList{"タイムアウト"} << 15;
  }
  void misbehavingBroker() {
    QFETCH(int, mode);
    QFETCH(QStringList, said);
    QFETCH(int, seconds);
    TFakeBroker fake(static_cast<TFakeBroker::TMode>(mode));
    QVERIFY(fake.Port > 0);
    auto publisher = std::make_unique<TPublisher>(Local(fake.Port, "fake"));
    // Waits with the event loop running, which the fake needs to accept and answer.
    QTest::qWait(seconds * 1000);
    publisher.reset();
    const std::vector<qint64> tries = fake.Accepted;
    QString gaps;
    for (size_t i = 1; i < tries.size(); ++i)
      gaps += QString::number(tries[i] - tries[i - 1]) + " ";
    qInfo("%zu tries in %d s, gaps (ms): %s", tries.size(), seconds, qPrintable(gaps));
    // With a single try the loop below would have no gap to check and would pass. The bound for
    // each gap is a lower one with 200 ms of slack: 800 ms for the first, 1800 for the second,
    // 3800 for the third.
    QVERIFY(tries.size() >= 2);
    // 1, 2, 4 … seconds between tries (the answer wait comes on top).
    for (size_t i = 1; i < tries.size(); ++i)
      QVERIFY2(tries[i] - tries[i - 1] >= (1000 << (i - 1)) - 200, qPrintable(gaps));
    const std::vector<QString> reports = ReportsNow();
    for (const QString &r : reports)
      qInfo("said: %s", qPrintable(r));
    // The counts are compared first, so a repeated report fails here and the loop below never
    // reads past the end of "said".
    QCOMPARE(reports.size(), size_t(said.size()));
    for (size_t i = 0; i < reports.size(); ++i) {
      QVERIFY2(reports[i].contains(said[qsizetype(i)]), qPrintable(reports[i]));
      QVERIFY(!reports[i].contains("Unknown"));
    }
  }

  // A broker whose certificate does not check out: said once, with the TLS
  // library's reason.
  void tlsFailureSaysWhy() {
    QTemporaryDir dir;
    const auto selfSigned = [&dir](const QString &name) {
      return QProcess::execute("openssl",
                               {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                                "-subj", "/CN=" + name, "-keyout", dir.filePath(name + ".key"),
                                "-out", dir.filePath(name + ".crt")}) == 0;
    };
    // Two certificates that have nothing to do with each other: the broker shows the first, and
    // the publisher is told to trust only the second, so verification has to fail.
    QVERIFY(selfSigned("broker"));
    QVERIFY(selfSigned("other"));
    const int port = FreeLoopbackPort();
    QFile conf(dir.filePath("tls.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("listener " + QByteArray::number(port) + " 127.0.0.1\nallow_anonymous true\n" +
               "certfile " + dir.filePath("broker.crt").toUtf8() + "\nkeyfile " +
               dir.filePath("broker.key").toUtf8() + "\n");
    if (const passwd *pw = ::getpwuid(::getuid())) // a root broker would read as another user
      conf.write("user " + QByteArray(pw->pw_name) + "\n");
    conf.close();
    QProcess broker;
    broker.setStandardOutputFile(QProcess::nullDevice());
    broker.setStandardErrorFile(QProcess::nullDevice());
    broker.start("/usr/sbin/mosquitto", {"-c", conf.fileName()});
    QVERIFY(broker.waitForStarted());
    // The publisher must not start before the broker listens. A refused connection would be a
    // different problem, and the case expects a single report.
    QTRY_VERIFY_WITH_TIMEOUT(PortAccepts(port), 10000);

    TPublishSettings s = Local(port, "tls");
    s.Tls = true;
    s.CaFile = dir.filePath("other.crt").toStdString(); // not the broker's
    auto publisher = std::make_unique<TPublisher>(s);
    // Three attempts fail in the same way, so the one report expected below shows that repeats are
    // kept quiet.
    QTRY_VERIFY_WITH_TIMEOUT(publisher->ConnectAttempts() >= 3, 30000);
    publisher.reset();
    broker.kill();
    broker.waitForFinished();
    const std::vector<QString> reports = ReportsNow();
    for (const QString &r : reports)
      qInfo("said: %s", qPrintable(r));
    QCOMPARE(reports.size(), size_t(1));
    QVERIFY2(reports[0].contains("TLS") && reports[0].contains("certificate verify failed"),
             qPrintable(reports[0]));
  }

  // Two programs on one host, neither with a ClientId: each keeps its session.
  void twoProgramsOnOneHost() {
    QTemporaryDir a, b;
    // None of these files exists yet, so the id has to come from the path: the same path gives the
    // same id, and another directory gives another.
    QCOMPARE(DefaultClientId(a.filePath("ostrelle.ini").toStdString()),
             DefaultClientId(a.filePath("ostrelle.ini").toStdString()));
    QVERIFY(DefaultClientId(a.filePath("ostrelle.ini").toStdString()) !=
            DefaultClientId(b.filePath("ostrelle.ini").toStdString()));
    QVERIFY(QRegularExpression("^ostrelle-.+-[0-9a-f]{6}$")
                .match(QString::fromStdString(DefaultClientId(a.filePath("o.ini").toStdString())))
                .hasMatch());

    TBroker broker;
    QVERIFY(broker.Start());
    TSubscriber sub(broker.Port, "+/status");
    QTRY_VERIFY_WITH_TIMEOUT(sub.Ready(), 20000);
    std::vector<std::unique_ptr<QProcess>> children;
    for (auto [dir, topic] : {std::pair{&a, "one"}, std::pair{&b, "two"}}) {
      const QString exe = dir->filePath("ostrelle");
      QVERIFY(QFile::copy(OSTRELLE_EXE, exe));
      QFile f(dir->filePath("ostrelle.ini"));
      QVERIFY(f.open(QIODevice::WriteOnly));
      // No ClientId is written, so each program falls back on its default. A broker drops the
      // older connection when a second client brings the same id, and that is what this case would
      // catch.
      f.write("[Window]\n[MQTT]\nHost=127.0.0.1\nPort=" + QByteArray::number(broker.Port) +
              "\nTopic=" + topic + "\n");
      f.close();
      auto child = std::make_unique<QProcess>();
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("QT_QPA_PLATFORM", "offscreen");
      child->setProcessEnvironment(env);
      child->setProcessChannelMode(QProcess::ForwardedChannels);
      child->start(exe, {});
      QVERIFY(child->waitForStarted());
      children.push_back(std::move(child));
    }
    // The whole list of payloads is compared, not just the last one, so an "offline" or a second
    // "online" anywhere in it fails.
    const std::vector<QByteArray> online{"online"};
    QTRY_COMPARE_WITH_TIMEOUT(sub.Payloads("one/status"), online, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(sub.Payloads("two/status"), online, 30000);
    QTest::qWait(6000); // a take-over would show as offline and online again
    QCOMPARE(sub.Payloads("one/status"), online);
    QCOMPARE(sub.Payloads("two/status"), online);
    for (auto &child : children) {
      child->terminate();
      QVERIFY(child->waitForFinished(20000));
    }
  }
};

QTEST_MAIN(TestPublishHa)
#include "tst_publish_ha.moc"
