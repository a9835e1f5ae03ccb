// Publishing to a real mosquitto broker on a loopback port: the settings,
// the payloads, discovery, alarm changes, log messages held while the broker
// is away, logins, and the last will of a killed program.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>
#include <ctime>

#include "BrokerFixture.h"
#include "LinkFixture.h"
#include "MessageRecorder.h"
#include "PublishHelpers.h"
#include "app/Main.h"
#include "device/Geiger.h"
#include "publish/Payloads.h"
#include "publish/Publisher.h"
#include "settings/IniFile.h"

// Runs the publisher against a broker started for the case and reads back what arrives through
// separate subscribers. The smaller cases check settings, payloads and alarm levels without a
// broker; the larger ones drive a publisher directly, through the real window, or in a child
// process. Arrival is asynchronous, so results are awaited with a time limit, and a subscriber
// that must see everything has to be ready before anything is published. The one member shared by
// the cases is the report recorder, which is made anew for each row, so counts of reports never
// carry over.
class TestPublish : public QObject {
  Q_OBJECT

  std::unique_ptr<TReportRecorder> Said; // during each case

  std::vector<QString> ReportsNow() { return Said->Now(); }
  // Counts reports, not occurrences within one, so a result of 1 proves that a message was said a
  // single time.
  int ReportsContaining(const QString &text) {
    int n = 0;
    for (const QString &r : ReportsNow())
      n += r.contains(text);
    return n;
  }

private slots:
  void initTestCase() {
    // A zone with an offset, so the offset in the time stamps is seen.
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library take up the new TZ now, before a case converts a time.
    tzset();
    // A failure here in initTestCase stops the whole run, so no case waits for a broker that
    // cannot start.
    QVERIFY2(QFile::exists("/usr/sbin/mosquitto"), "the mosquitto broker is not installed");
  }
  void init() { Said = std::make_unique<TReportRecorder>(); }
  // Drops the old recorder before init makes the next one, so two never exist at the same time.
  void cleanup() { Said.reset(); }

  void settingsFromTheFile_data() {
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("topic");
    QTest::newRow("no section") << QByteArray() << false << 0 << 0 << QString();
    // An empty host means the same as no section at all: publishing is off, even though a port is
    // given.
    QTest::newRow("empty host") << QByteArray("[MQTT]\nHost=\nPort=1884\n") << false << 0 << 0
                                << QString();
    QTest::newRow("defaults") << QByteArray("[mqtt]\nhost=broker.lan\n") << true << 1883 << 10
                              << "ostrelle";
    // The port may be written in hexadecimal: 0x22B3 is 8192 + 512 + 176 + 3 = 8883.
    QTest::newRow("values") << QByteArray("[MQTT]\nHost=b\nPort=0x22B3\nInterval=30\nTopic=lab/a\n")
                            << true << 8883 << 30 << "lab/a";
    // The two values are treated differently: a port above 65535 falls back to the default 1883,
    // while an interval of 0 is raised to 1 and does not become the default 10.
    QTest::newRow("out of range") << QByteArray("[MQTT]\nHost=b\nPort=70000\nInterval=0\n") << true
                                  << 1883 << 1 << "ostrelle";
  }
  void settingsFromTheFile() {
    QFETCH(QByteArray, section);
    QFETCH(bool, on);
    QFETCH(int, port);
    QFETCH(int, interval);
    QFETCH(QString, topic);
    QTemporaryDir dir;
    QFile f(dir.filePath("o.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Window]\nTop=1\n" + section);
    f.close();
    const TIniFile ini(f.fileName().toStdString());
    const std::optional<TPublishSettings> s = ReadPublishSettings(ini);
    QCOMPARE(s.has_value(), on);
    // Without settings there is nothing to dereference below, so the other columns of such a row
    // are not looked at.
    if (!on) {
      QVERIFY(!UpdatePublisher(nullptr, ini)); // nothing is created
      return;
    }
    QCOMPARE(s->Port, port);
    QCOMPARE(s->Interval, interval);
    QCOMPARE(QString::fromStdString(s->Topic), topic);
    // No row sets these values, so this checks their defaults. Only the start of the client ID is
    // compared.
    QVERIFY(s->Discovery);
    QCOMPARE(s->DiscoveryPrefix, std::string("homeassistant"));
    QVERIFY(QString::fromStdString(s->ClientId).startsWith("ostrelle-"));
  }

  void payloads() {
    // December in Berlin: one hour ahead of UTC.
    const TDateTime t = EncodeDateTime(2026, 12, 16, 12, 0, 5);
    QCOMPARE(IsoTime(t), QStringLiteral("2026-12-16T12:00:05+01:00"));
    // The offset follows the date being written, not the day of the run: a date in July gives
    // +02:00 and one in December +01:00.
    QCOMPARE(IsoTime(EncodeDateTime(2026, 7, 1, 0, 0, 0)),
             QStringLiteral("2026-07-01T00:00:00+02:00"));

    // The count is the largest unsigned 32-bit value. It must arrive as a positive number, and
    // toInteger reads it in 64 bits because it does not fit an int.
    const QJsonObject state = Object(StatePayload(t, 4294967295u, 11.8, 0.0164));
    QCOMPARE(state.value("time").toString(), QStringLiteral("2026-12-16T12:00:05+01:00"));
    QCOMPARE(state.value("count").toInteger(), qint64(4294967295u));
    QCOMPARE(state.value("cpm").toDouble(), 12.0); // as the status bar rounds it
    QCOMPARE(state.value("usvh").toDouble(), 0.016);

    // The helper supplies the start and end times; the fields set here replace its measured
    // values.
    TPeriodLine p = Period(0);
    p.StartCount = 512;
    p.Counts = 345;
    p.Cpm = 34.5;
    p.Dose = 0.19608;
    p.Line = "2026/12/16,12:00,512,2026/12/16,12:01,345,,,34.5,0.1,0.0057,0.196";
    const QJsonObject log = Object(LogPayload(p));
    QCOMPARE(log.value("start").toString(), QStringLiteral("2026-12-16T12:00:00+01:00"));
    QCOMPARE(log.value("end").toString(), QStringLiteral("2026-12-16T12:01:00+01:00"));
    QCOMPARE(log.value("start_count").toDouble(), 512.0);
    QCOMPARE(log.value("counts").toDouble(), 345.0);
    QCOMPARE(log.value("cpm").toDouble(), 34.5);
    // The dose is rounded to three decimals, from 0.19608 to 0.196, while the CSV line below
    // passes through unchanged, empty fields included.
    QCOMPARE(log.value("usvh").toDouble(), 0.196);
    QCOMPARE(log.value("line").toString().toStdString(), p.Line);
  }

  void alarmLevels_data() {
    QTest::addColumn<double>("cpm");
    QTest::addColumn<int>("average");
    QTest::addColumn<int>("level");
    // Levels 100 and 300 counts per averaging period.
    QTest::newRow("below") << 99.9 << 1 << 0;
    QTest::newRow("level 1 reached") << 100.0 << 1 << 1;
    QTest::newRow("level 2 reached") << 300.0 << 1 << 2;
    QTest::newRow("averaging 0 counts as 1") << 100.0 << 0 << 1;
    // The rate is multiplied by the averaging time before it meets the levels: 25 x 4 = 100 just
    // reaches level 1, 24.9 x 4 = 99.6 does not, and 75 x 4 = 300 reaches level 2.
    QTest::newRow("averaging 4: 25 cpm") << 25.0 << 4 << 1;
    QTest::newRow("averaging 4: 24.9 cpm") << 24.9 << 4 << 0;
    QTest::newRow("averaging 4: 75 cpm") << 75.0 << 4 << 2;
  }
  void alarmLevels() {
    QFETCH(double, cpm);
    QFETCH(int, average);
    QFETCH(int, level);
    QCOMPARE(AlarmLevel(cpm, static_cast<uint8_t>(average), 100, 300), level);
  }

  // Discovery configs and alarm changes, retained, from a publisher that a
  // counter of revision 1.3 has connected to.
  void discoveryAndAlarm() {
    // Declared before the publisher and the subscribers, so it is destroyed after them and they
    // can still sign off.
    TBroker broker;
    QVERIFY(broker.Start());
    TPublisher publisher(Local(broker.Port, "disc"));
    QTRY_VERIFY_WITH_TIMEOUT(publisher.BrokerConnected(), 20000);
    TGeiger geiger;
    // The revision is held in tenths: 13 is published as "1.3" below.
    geiger.Revision = 13;
    geiger.AverageTime = 2;
    geiger.AlarmLevel1 = 100; // 50 cpm
    geiger.AlarmLevel2 = 200; // 100 cpm
    publisher.CounterConnected(geiger);
    const TDateTime t = EncodeDateTime(2026, 12, 16, 12, 0, 0);
    int second = 0;
    // With an averaging time of 2 the levels are 0, 0, 1, 1, 2, 1, 0; 99 cpm counts as 198 and
    // misses 200. The series ends on 0, the value the broker must have kept.
    for (double cpm : {10.0, 10.0, 50.0, 60.0, 120.0, 99.0, 20.0})
      publisher.PublishState(t + (second++) / 86400.0, 1000, cpm, 0);

    // Subscribed only now: what arrives is what the broker retained.
    TSubscriber configs(broker.Port, "homeassistant/#");
    // Waits for all retained messages under the prefix, so that the payloads read below are
    // complete.
    QTRY_COMPARE_WITH_TIMEOUT(configs.Messages().size(), size_t(7), 20000);
    const std::string id = "ostrelle-test-disc";
    for (const char *key : {"cpm", "usvh", "count", "alarm"}) {
      const std::string topic = "homeassistant/sensor/" + id + "_" + key + "/config";
      const std::vector<QByteArray> p = configs.Payloads(topic);
      QCOMPARE(p.size(), size_t(1));
      const QJsonObject c = Object(p[0]);
      QVERIFY2(!c.isEmpty(), topic.c_str());
      QCOMPARE(c.value("unique_id").toString().toStdString(), id + "_" + key);
      QVERIFY(!c.value("name").toString().isEmpty());
      // The alarm has a topic of its own that carries the bare number; the other three pick their
      // field out of the shared JSON state.
      const bool alarm = std::string(key) == "alarm";
      QCOMPARE(c.value("state_topic").toString(), alarm ? "disc/alarm" : "disc/state");
      QCOMPARE(c.value("value_template").toString(),
               alarm ? QStringLiteral("{{ value }}")
                     : QStringLiteral("{{ value_json.%1 }}").arg(key));
      QCOMPARE(c.value("icon").toString(), "mdi:radioactive");
      QVERIFY(!c.contains("availability_topic")); // the list of two instead
      const QJsonObject device = c.value("device").toObject();
      QCOMPARE(device.value("model").toString(), "Morvane");
      QCOMPARE(device.value("sw_version").toString(), "1.3");
      QVERIFY(!device.value("name").toString().isEmpty());
      QVERIFY(!device.value("identifiers").toArray().isEmpty());
      QVERIFY(!device.contains("manufacturer"));
    }
    QCOMPARE(Object(configs.Payloads("homeassistant/sensor/" + id + "_cpm/config")[0])
                 .value("unit_of_measurement")
                 .toString(),
             "CPM");
    QCOMPARE(Object(configs.Payloads("homeassistant/sensor/" + id + "_usvh/config")[0])
                 .value("unit_of_measurement")
                 .toString(),
             QString::fromUtf8("\u03bcSv/h")); // Greek mu, as Home Assistant writes it

    TSubscriber status(broker.Port, "disc/#");
    QTRY_VERIFY_WITH_TIMEOUT(status.Payloads("disc/alarm").size() == 1, 20000);
    QCOMPARE(status.Payloads("disc/alarm")[0], QByteArray("0")); // the last change, retained
    QCOMPARE(status.Payloads("disc/status"), std::vector<QByteArray>{"online"});
    // A broker sets this flag on messages it kept from before the subscription, so it shows that
    // none of these was sent live.
    for (const TReceived &r : status.Messages())
      QVERIFY(r.Retain);

    // Changes only, as they happen.
    QTRY_VERIFY_WITH_TIMEOUT(status.Ready(), 20000);
    // The levels here are 0, 1, 1, 2, 2, 0. Only the changes 1, 2 and 0 go out, and the leading
    // "0" in the expected list is the retained one from before.
    for (double cpm : {20.0, 55.0, 70.0, 101.0, 101.0, 30.0})
      publisher.PublishState(t + (second++) / 86400.0, 1000, cpm, 0);
    const std::vector<QByteArray> expected{"0", "1", "2", "0"};
    QTRY_COMPARE_WITH_TIMEOUT(status.Payloads("disc/alarm"), expected, 20000);
  }

  // The real window with the simulated counter and a driven clock: every
  // live value equals the status bar of its second, and every CSV line
  // arrives once, byte for byte, also the short ones.
  void windowPublishesWhatItShows() {
    TBroker broker;
    QVERIFY(broker.Start());
    // Subscribed and ready before the window exists, because a later subscription could miss the
    // first seconds and the count of states would not match.
    TSubscriber sub(broker.Port, "win/#");
    QTRY_VERIFY_WITH_TIMEOUT(sub.Ready(), 20000);

    TSimOptions o;
    o.TickIntervalMs = 100;
    o.Cpm = 600;
    TSimFixture fixture;
    QVERIFY(fixture.Start(o));
    QTemporaryDir logs;
    TSettingsFile ini("[Port]\nExtra=" + QByteArray::fromStdString(fixture.Link) +
                      "\n[Graph]\nCoefficient=0.0057\n[Logging]\nSave=1\nSaveMinute=1\nOmission=1\n"
                      "Folder=" +
                      logs.path().toUtf8() +
                      "\n[MQTT]\nHost=127.0.0.1\nPort=" + QByteArray::number(broker.Port) +
                      "\nTopic=win\nInterval=1\nDiscovery=0\nClientId=win-test\n");
    TDateTime clock = 0;
    std::vector<TBox> boxes;
    RecordMessageBoxes(boxes);
    MainForm = new TMainForm;
    // The window must have made its publisher from the [MQTT] section by itself, before a counter
    // is connected.
    QVERIFY(MainForm->Monitor.Publisher());
    MainForm->PortComboBox->setCurrentIndex(
        MainForm->PortComboBox->findText(QString::fromStdString(fixture.Link)));
    MainForm->ButtonClick();
    QCOMPARE(MainForm->Button->text(), QStringLiteral("切断"));
    // From here on only the loop below calls the timer. A tick of the real timer in between would
    // publish extra states.
    MainForm->Monitor.StopTimer();
    // States are not held for an absent broker, so the connection must stand before the first
    // second is played.
    QTRY_VERIFY_WITH_TIMEOUT(MainForm->Monitor.Publisher()->BrokerConnected(), 20000);

    // The hook refers to the local variable, so each change of it moves the program's time. It has
    // to be taken out before this slot ends.
    SetClockForTesting([&clock] { return clock; });
    std::map<QString, QStringList> shown; // status bar by time of day
    const TDateTime start = EncodeDateTime(2026, 12, 16, 12, 0, 50);
    const int seconds = 150; // 12:00:50 to 12:03:19
    for (int i = 0; i < seconds; ++i) {
      // Times are counted in days, so one second is 1/86400.
      clock = start + i / 86400.0;
      MainForm->Monitor.TimerTimer();
      QStringList panels;
      for (int p = 0; p < 4; ++p)
        panels << MainForm->StatusBar->PanelText(p);
      // The first panel shows the time of day, which serves as the key to find this second again
      // from a payload.
      shown[panels[0]] = panels;
      if (i % 20 == 0)
        QTest::qWait(100); // let the counter's ticks come in
    }
    SetClockForTesting({});

    QTRY_COMPARE_WITH_TIMEOUT(sub.Payloads("win/state").size(), size_t(seconds), 30000);
    for (const QByteArray &payload : sub.Payloads("win/state")) {
      const QJsonObject s = Object(payload);
      // Characters 11 to 18 of "2026-12-16T12:00:50+01:00" are "12:00:50", the form shown in the
      // first panel.
      const QString time = s.value("time").toString().mid(11, 8);
      // Checked before the lookup: the [] of a map would add an empty list for an unknown time,
      // and reading its panels would go out of range.
      QVERIFY2(shown.count(time), qPrintable(time));
      const QStringList &panels = shown[time];
      QCOMPARE(QString::number(s.value("count").toInteger()), panels[1]);
      // The published number is put through the display format, so the texts must agree, not just
      // the values roughly.
      QCOMPARE(QString::fromStdString(FormatFloat("0 cpm", s.value("cpm").toDouble())), panels[2]);
      QCOMPARE(QString::fromStdString(FormatFloat("0.000 uSv/h", s.value("usvh").toDouble())),
               panels[3]);
    }

    QFile csv(logs.filePath("20261216.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    std::vector<std::string> lines;
    // The lines end in CR LF: the split takes the LF and leaves an empty last piece, and chopped
    // removes the CR.
    for (const QByteArray &line : csv.readAll().split('\n'))
      if (!line.isEmpty())
        lines.push_back(line.chopped(1).toStdString()); // without CR
    QCOMPARE(lines.size(), size_t(3));                  // 12:01, 12:02, 12:03
    QVERIFY(lines[1].front() == ',');                   // a short line
    // Compares the whole list, so a missing, repeated or reordered line fails as well as a changed
    // one.
    QTRY_COMPARE_WITH_TIMEOUT(Lines(sub.Payloads("win/log")), lines, 20000);

    QVERIFY(boxes.empty());
    // The window goes while broker and subscriber are still there, so that its "offline" can be
    // seen arriving.
    delete MainForm;
    MainForm = nullptr;
    // The hook fills a local vector and must be gone before that vector is.
    SetMessageBoxHook({});
    QTRY_VERIFY_WITH_TIMEOUT(!sub.Payloads("win/status").empty() &&
                                 sub.Payloads("win/status").back() == "offline",
                             20000);
  }

  // The broker goes away across period ends and comes back: what was held
  // arrives, in order, once.
  void heldWhileTheBrokerIsAway() {
    TBroker broker;
    QVERIFY(broker.Start());
    // The lasting session is made and left before anything is published, so
    // the broker keeps every line for it and none is ever in flight when it
    // goes (an acknowledgement still on its way when a client leaves would
    // bring that line again, which is QoS 1 working, not the program).
    {
      TSubscriber later(broker.Port, "held/log", "held-subscriber");
      QTRY_VERIFY_WITH_TIMEOUT(later.Ready(), 20000);
    }
    // A second subscriber watches the first lines live; the lasting session stays offline and only
    // collects.
    auto now = std::make_unique<TSubscriber>(broker.Port, "held/log");
    QTRY_VERIFY_WITH_TIMEOUT(now->Ready(), 20000);
    TPublisher publisher(Local(broker.Port, "held"));
    QTRY_VERIFY_WITH_TIMEOUT(publisher.BrokerConnected(), 20000);
    std::vector<std::string> expected;
    for (int n = 0; n < 3; ++n) {
      publisher.PeriodEnded(Period(n));
      expected.push_back("line " + std::to_string(n));
    }
    // Nothing held any more means the first three lines were delivered and are not part of the
    // later count.
    QTRY_COMPARE_WITH_TIMEOUT(publisher.Held(), size_t(0), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(Lines(now->Payloads("held/log")), expected, 20000);
    now.reset();

    broker.Stop();
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.BrokerConnected(), 20000);
    for (int n = 3; n < 40; ++n) {
      publisher.PeriodEnded(Period(n));
      // Sent along with each period while the broker is away; the count of held messages below
      // must not include it.
      publisher.PublishState(Period(n).End, 1, 1, 1); // skipped, not held
      expected.push_back("line " + std::to_string(n));
    }
    QCOMPARE(publisher.Held(), size_t(37));
    QVERIFY(broker.Restart());
    QTRY_VERIFY_WITH_TIMEOUT(publisher.BrokerConnected(), 90000);
    QTRY_COMPARE_WITH_TIMEOUT(publisher.Held(), size_t(0), 20000);
    // Comes back under the client ID of the first subscriber and so takes up its session. All 40
    // lines must arrive, which also needs the broker to keep that session through its restart.
    TSubscriber later(broker.Port, "held/log", "held-subscriber");
    QTRY_VERIFY2_WITH_TIMEOUT(Lines(later.Payloads("held/log")) == expected,
                              qPrintable(Joined(Lines(later.Payloads("held/log")))), 30000);
    QTest::qWait(1000); // nothing comes twice
    QCOMPARE(Lines(later.Payloads("held/log")), expected);
  }

  // Past a week of one-minute lines the oldest go, and that is said once.
  void heldQueueIsBounded() {
    // The subscriber's session is made first, so it gets everything later.
    TBroker broker;
    QVERIFY(broker.Start());
    auto sub = std::make_unique<TSubscriber>(broker.Port, "bound/log", "bound-subscriber");
    QTRY_VERIFY_WITH_TIMEOUT(sub->Ready(), 20000);
    // Stopped before the publisher is made, so not one line can leave early and each counts
    // towards the bound.
    broker.Stop();
    TPublisher publisher(Local(broker.Port, "bound"));
    const int extra = 5;
    for (int n = 0; n < int(TPublisher::HeldBound) + extra; ++n)
      publisher.PeriodEnded(Period(n));
    QCOMPARE(publisher.Held(), TPublisher::HeldBound);
    // Five lines were dropped but the warning, which says that the oldest are being thrown away,
    // comes only once.
    QCOMPARE(ReportsContaining(QStringLiteral("古いものから捨てます")), 1);

    QVERIFY(broker.Restart());
    QTRY_COMPARE_WITH_TIMEOUT(publisher.Held(), size_t(0), 90000);
    QTRY_COMPARE_WITH_TIMEOUT(sub->Payloads("bound/log").size(), TPublisher::HeldBound, 30000);
    const std::vector<std::string> lines = Lines(sub->Payloads("bound/log"));
    QCOMPARE(lines.front(), "line " + std::to_string(extra));
    QCOMPARE(lines.back(), "line " + std::to_string(TPublisher::HeldBound + extra - 1));
    // The number dropped is given in a single report of its own, which reads "5 were thrown away".
    QCOMPARE(ReportsContaining(QStringLiteral("5 件を捨てました")), 1);
  }

  void login_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right password") << "meter"
                                    << "s3cret-pw" << true;
    QTest::newRow("wrong password") << "meter"
                                    << "wrong-pw" << false;
    QTest::newRow("no user") << ""
                             << "" << false;
  }
  void login() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    TBroker broker;
    QVERIFY(broker.Start("meter", "s3cret-pw"));
    TPublishSettings s = Local(broker.Port, "login");
    s.User = user.toStdString();
    s.Password = password.toStdString();
    TPublisher publisher(s);
    // Success must be silent; the rest of the slot deals with the rows in which the broker
    // refuses.
    if (accepted) {
      QTRY_VERIFY_WITH_TIMEOUT(publisher.BrokerConnected(), 20000);
      QVERIFY(ReportsNow().empty());
      return;
    }
    // Tried again and again with back-off, said once.
    QTRY_VERIFY_WITH_TIMEOUT(publisher.ConnectAttempts() >= 3, 30000);
    QVERIFY(!publisher.BrokerConnected());
    QCOMPARE(ReportsNow().size(), size_t(1));
    QVERIFY(ReportsNow()[0].contains(QStringLiteral("拒否")));
    // The password must not appear in the report. Every string contains the empty one, so a
    // control character is looked for when the password is empty.
    QVERIFY(!ReportsNow()[0].contains(password.isEmpty() ? QStringLiteral("\x01") : password));
  }

  // The real program, killed or ended: "offline" either way, by the last
  // will or by the program itself. The broker's log tells the two apart: a
  // will goes out only for a connection that closed without a goodbye.
  void offlineWhenTheProgramEnds_data() {
    QTest::addColumn<bool>("kill");
    QTest::addColumn<QByteArray>("brokerSays");
    QTest::newRow("SIGKILL: last will") << true << QByteArray("child-test closed its connection.");
    QTest::newRow("SIGTERM: clean exit") << false << QByteArray("Client child-test disconnected.");
  }
  void offlineWhenTheProgramEnds() {
    QFETCH(bool, kill);
    QFETCH(QByteArray, brokerSays);
    TBroker broker;
    QVERIFY(broker.Start());
    // Ready before the program starts, so both status messages are seen live and in order.
    TSubscriber sub(broker.Port, "child/status");
    QTRY_VERIFY_WITH_TIMEOUT(sub.Ready(), 20000);

    // A copy of the program beside a settings file of its own.
    QTemporaryDir dir;
    const QString exe = dir.filePath("ostrelle");
    QVERIFY(QFile::copy(OSTRELLE_EXE, exe));
    QFile ini(dir.filePath("ostrelle.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Window]\n[MQTT]\nHost=127.0.0.1\nPort=" + QByteArray::number(broker.Port) +
              "\nTopic=child\nClientId=child-test\n");
    // The text must be on disk before the child is started, as it reads the file through its own
    // handle.
    ini.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets the child open its window without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(exe, {});
    QVERIFY(child.waitForStarted());
    const std::vector<QByteArray> online{"online"};
    // The child must be connected before it is ended, as the broker holds a last will only for a
    // connection that was made.
    QTRY_COMPARE_WITH_TIMEOUT(sub.Payloads("child/status"), online, 30000);
    // On Unix kill sends SIGKILL, which a program cannot catch, so only the broker can speak for
    // it; terminate sends SIGTERM, which it can answer with a proper exit.
    if (kill)
      child.kill();
    else
      child.terminate();
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitStatus(), kill ? QProcess::CrashExit : QProcess::NormalExit);
    // An exit code has a meaning only after a normal exit, so it is not read for the killed child.
    if (!kill)
      QCOMPARE(child.exitCode(), 0);
    const std::vector<QByteArray> both{"online", "offline"};
    // The list must match exactly, so a second "offline", from the program and the will together,
    // would fail.
    QTRY_COMPARE_WITH_TIMEOUT(sub.Payloads("child/status"), both, 30000);
    QTRY_VERIFY2_WITH_TIMEOUT(broker.Log().contains(brokerSays), broker.Log().constData(), 20000);
    // The log must not show the other way of ending either, as both rows look the same to the
    // subscriber.
    QVERIFY(!broker.Log().contains(kill ? "child-test disconnected." : "child-test closed its"));
  }
};

// Makes a full GUI application object, which the case with the real window needs.
QTEST_MAIN(TestPublish)
#include "tst_publish.moc"
