// Connecting without a click and reconnecting after a line failure, on real
// pseudo-terminals: the counter named by its path, absent at start-up,
// unplugged and plugged in again, switched off and on, and "切断" while the
// window waits for it.
#include <QElapsedTimer>
#include <QtTest>
#include <algorithm>
#include <atomic>

#include "LinkFixture.h"
#include "MessageRecorder.h"
#include "app/Main.h"
#include "app/MessageBox.h"
#include "device/Reconnect.h"

namespace {
std::atomic<double> Skipped{0}; // days the program's clock was moved on

uint32_t Identifies(const TSimCounter &sim) {
  uint32_t n = 0;
  for (const TTraceEntry &e : sim.Trace())
    n += e.Byte == '@';
  return n;
}
} // namespace

class TestReconnect : public QObject {
  Q_OBJECT

  std::vector<TBox> Boxes;
  std::unique_ptr<TSimFixture> Fixture;
  std::unique_ptr<TSettingsFile> Ini;

  // The main window with the counter's link as Port/Device; the simulator is
  // made but not started.
  void Prepare(const QByteArray &port, TSimOptions options = {},
               const QByteArray &logging = "Save=0\n") {
    Fixture = std::make_unique<TSimFixture>();
    Fixture->Link = (Fixture->Dir.path() + "/counter").toStdString();
    options.LinkPath = Fixture->Link;
    if (options.TickIntervalMs == 1000)
      options.TickIntervalMs = 200;
    Fixture->Sim = std::make_unique<TSimCounter>(options);
    Ini = std::make_unique<TSettingsFile>(
        "[Port]\nDevice=" + QByteArray::fromStdString(Fixture->Link) + "\n" + port + "[Logging]\n" +
        logging);
    MainForm = new TMainForm;
  }

  QString Name() const { return MainForm->DeviceNameText->text(); }

  void VerifyWaiting() {
    QCOMPARE(Name(), QStringLiteral("再接続待ち"));
    QCOMPARE(MainForm->Button->text(), QStringLiteral("切断"));
    QVERIFY(!MainForm->PortComboBox->isEnabled());
    QVERIFY(!MainForm->Monitor.TimerActive());
    QCOMPARE(int(MainForm->Monitor.Counter().Connected), 0);
    QCOMPARE(CheckPort(MainForm->Monitor.PortNumber()), 1);
  }

  void VerifyDisconnected() {
    QCOMPARE(MainForm->Button->text(), QStringLiteral("接続"));
    QVERIFY(MainForm->PortComboBox->isEnabled());
    QCOMPARE(Name(), QString());
    QVERIFY(!MainForm->Monitor.ReconnectPending());
    QCOMPARE(int(MainForm->Monitor.Counter().Connected), 0);
    QCOMPARE(CheckPort(MainForm->Monitor.PortNumber()), 1);
  }

  bool Connected() const {
    return MainForm->Monitor.Counter().Connected == 1 &&
           MainForm->DeviceNameText->text() == QStringLiteral("Morvane Rev.1.3");
  }

private slots:
  void init() {
    Boxes.clear();
    RecordMessageBoxes(Boxes);
  }
  void cleanup() {
    delete MainForm;
    MainForm = nullptr;
    SetClockForTesting({});
    Fixture.reset();
    Ini.reset();
    SetMessageBoxHook({});
  }

  // Which ends of a connection start the tries.
  void whichEndsReconnect_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("state"); // before the end
    QTest::addColumn<bool>("lineFailure");
    QTest::addColumn<bool>("fullyMade");
    QTest::addColumn<bool>("waits");
    const int off = int(TReconnect::TState::Off), trying = int(TReconnect::TState::Trying);
    QTest::newRow("line failure of a made connection") << 2 << off << true << true << true;
    QTest::newRow("line failure, reconnect off") << 0 << off << true << true << false;
    QTest::newRow("negative seconds are off") << -5 << off << true << true << false;
    QTest::newRow("user, backwards count, exit") << 2 << off << false << true << false;
    QTest::newRow("connect failure of a click") << 2 << off << true << false << false;
    QTest::newRow("a failed try waits again") << 2 << trying << false << false << true;
    QTest::newRow("a try failing on the line") << 2 << trying << true << false << true;
  }
  void whichEndsReconnect() {
    QFETCH(int, seconds);
    QFETCH(int, state);
    QFETCH(bool, lineFailure);
    QFETCH(bool, fullyMade);
    QFETCH(bool, waits);
    TReconnect r;
    r.Seconds = seconds;
    if (state == int(TReconnect::TState::Trying))
      r.BeginTry();
    QCOMPARE(r.Ended(lineFailure, fullyMade), waits);
    QCOMPARE(r.Waiting(), waits);
    if (waits)
      QCOMPARE(r.IntervalMs(), seconds * 1000);
    r.Stop();
    QVERIFY(!r.Active());
  }

  void deviceIsListedAndSelectedWhileAbsent() {
    Prepare("");
    QCOMPARE(MainForm->PortComboBox->currentText(), QString::fromStdString(Fixture->Link));
    QVERIFY(!MainForm->Monitor.AutoConnect());
    QCOMPARE(MainForm->Monitor.ReconnectSeconds(), 0);
  }

  // Done when: started with the counter absent, connected without a click
  // once it appears; unplugged for 10 s and switched off and on meanwhile
  // (its count starts again), logging resumes with no message box.
  void autoConnectWaitsThenReconnectsAfterAnUnplug() {
    TSimOptions o;
    o.StartCount = 5000;
    o.Cpm = 600;
    QTemporaryDir logDir;
    const QByteArray logs = logDir.filePath("logs").toUtf8();
    Prepare("AutoConnect=1\nReconnect=2\n", o, "Save=1\nSaveMinute=1\nFolder=" + logs + "\n");
    // The program's clock: the real one, moved on below.
    const TDateTime real = Now();
    QElapsedTimer elapsed;
    elapsed.start();
    Skipped = 0;
    SetClockForTesting(
        [real, elapsed] { return real + elapsed.elapsed() / 86400000.0 + Skipped.load(); });
    QVERIFY(MainForm->Monitor.AutoConnect());
    MainForm->ConnectAtStart();
    VerifyWaiting();
    QVERIFY(MainForm->Monitor.ReconnectPending());

    QVERIFY2(Fixture->Sim->Start(), Fixture->Sim->LastError().c_str());
    QTRY_VERIFY_WITH_TIMEOUT(Connected(), 20000);
    QVERIFY(MainForm->Monitor.TimerActive());
    // Switched on again the counter starts from 5000 once more: the first
    // connection counts well past what it reaches before the reconnect's
    // first tick (a try every 2 s), or the new count would look like one that
    // counted on.
    QTRY_VERIFY_WITH_TIMEOUT(MainForm->Monitor.Measurement().LastCount > 5100, 30000);

    Fixture->Sim->GoAway(10000, true);
    QTRY_VERIFY_WITH_TIMEOUT(Fixture->Sim->IsAway(), 5000);
    const size_t sentBefore = Fixture->Sim->CountsSent().size(); // none while away
    QTRY_COMPARE_WITH_TIMEOUT(Name(), QStringLiteral("再接続待ち"), 10000);
    VerifyWaiting();
    QTRY_COMPARE_WITH_TIMEOUT(Fixture->Sim->Returns(), 1u, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(Connected(), 10000);
    // The log's lines so far (the cut line included): the next one is the
    // new connection's first, whenever its minute ends.
    auto logLines = [&]() -> QStringList {
      const QStringList files =
          QDir(QString::fromUtf8(logs)).entryList({QStringLiteral("*.csv")}, QDir::Files);
      QFile f(QString::fromUtf8(logs) + '/' + (files.isEmpty() ? QString() : files.last()));
      if (files.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
      return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    };
    const qsizetype before = logLines().size();
    // The counter started again below the last count: a new baseline, not a
    // count running backwards, so the connection stays and counts go on.
    QTRY_VERIFY_WITH_TIMEOUT(MainForm->Monitor.Measurement().SecondData.Data.size() >= 3, 10000);
    QVERIFY(Connected());
    QVERIFY(MainForm->Monitor.Measurement().LastCount >= 5000);
    QCOMPARE(MainForm->StatusBar->PanelText(1),
             QString::number(MainForm->Monitor.Measurement().LastCount));
    QVERIFY(MainForm->Monitor.TimerActive());

    // Logging resumes: the program's clock moved on to the minute's 58th
    // second (as if it had been stopped a while), the next line comes from
    // the new connection. It starts at 0 (the count started again below the
    // last one), and its counts lie between two counts the counter sent
    // after its return, at most what 600 cpm give in the minute it covers.
    const int second = SecondsOfDay(Now()) % 60;
    if (second < 58)
      Skipped = (58 - second) / 86400.0;
    QTRY_VERIFY_WITH_TIMEOUT(logLines().size() > before, 15000);
    const QStringList line = logLines()[before].split(QLatin1Char(','));
    QCOMPARE(line.size(), 12);
    QCOMPARE(line[2], QStringLiteral("0"));
    const uint32_t counts = line[5].toUInt();
    QVERIFY2(counts > 0 && counts < 900, qPrintable(line.join(',')));
    const std::vector<uint32_t> sent = Fixture->Sim->CountsSent();
    bool between = false;
    for (size_t i = sentBefore; i < sent.size() && !between; ++i)
      between = std::find(sent.begin() + static_cast<std::ptrdiff_t>(i), sent.end(),
                          sent[i] + counts) != sent.end();
    QVERIFY2(between, qPrintable(line.join(',')));
    QVERIFY2(Boxes.empty(), Boxes.empty() ? "" : qPrintable(Boxes[0].Text));

    MainForm->ButtonClick(); // the user's 切断 ends it for good
    VerifyDisconnected();
    QVERIFY(!MainForm->Monitor.Reconnecting());
  }

  void disconnectWhileWaitingStopsTheTries() {
    Prepare("Reconnect=1\n");
    QVERIFY(Fixture->Sim->Start());
    MainForm->ButtonClick();
    QVERIFY(Connected());
    Fixture->Sim->GoAway(3000, false);
    QTRY_COMPARE_WITH_TIMEOUT(Name(), QStringLiteral("再接続待ち"), 10000);
    MainForm->ButtonClick();
    VerifyDisconnected();
    const uint32_t identifies = Identifies(*Fixture->Sim);
    QTRY_COMPARE_WITH_TIMEOUT(Fixture->Sim->Returns(), 1u, 20000);
    // Back at its path, but no one tries any more.
    QTest::qWait(4000);
    VerifyDisconnected();
    QCOMPARE(Identifies(*Fixture->Sim), identifies);
    QVERIFY(Boxes.empty());
  }

  void disconnectDuringATryStopsIt() {
    // A counter that never answers keeps the try in its identify wait.
    TSimOptions o;
    o.SilentAfterMs = 0;
    Prepare("AutoConnect=1\nReconnect=1\n", o);
    QVERIFY(Fixture->Sim->Start());
    QTimer::singleShot(1500, MainForm, [] { MainForm->ButtonClick(); });
    MainForm->ConnectAtStart();
    QTRY_COMPARE_WITH_TIMEOUT(MainForm->Button->text(), QStringLiteral("接続"), 10000);
    VerifyDisconnected();
    QVERIFY(Boxes.empty());
  }

  // Without the setting, and for a click that fails, nothing changes.
  void noTriesWithoutALineFailureOfAMadeConnection() {
    Prepare("Reconnect=1\n");
    MainForm->ButtonClick(); // the counter is not there
    QCOMPARE(Boxes.size(), size_t(1));
    QVERIFY(Boxes[0].Text.startsWith(QStringLiteral("ポートを使用できません\n")));
    VerifyDisconnected();
    Boxes.clear();

    QVERIFY(Fixture->Sim->Start());
    MainForm->ButtonClick();
    QVERIFY(Connected());
    MainForm->ButtonClick(); // the user's 切断
    VerifyDisconnected();
    QVERIFY(Boxes.empty());
  }

  void lineFailureWithoutReconnectDisconnects() {
    Prepare("");
    QVERIFY(Fixture->Sim->Start());
    MainForm->ButtonClick();
    QVERIFY(Connected());
    Fixture->Sim->GoAway(1000, false);
    QTRY_COMPARE_WITH_TIMEOUT(MainForm->Button->text(), QStringLiteral("接続"), 10000);
    VerifyDisconnected();
    QVERIFY(Boxes.empty());
  }
};

QTEST_MAIN(TestReconnect)
#include "tst_reconnect.moc"
