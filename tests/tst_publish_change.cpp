// The [MQTT] section changed between two 接続 of the real window: the new
// settings take effect there, and the log messages the old broker never
// acknowledged go on to the new one, in order and once, before the new
// connection's own.
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "BrokerFixture.h"
#include "LinkFixture.h"
#include "MessageRecorder.h"
#include "app/Main.h"
#include "publish/Publisher.h"

namespace {
std::vector<std::string> CsvLines(const QString &path) {
  QFile f(path);
  std::vector<std::string> lines;
  if (!f.open(QIODevice::ReadOnly))
    return lines;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (!line.isEmpty())
      lines.push_back(line.chopped(1).toStdString()); // without CR
  return lines;
}

std::vector<std::string> LogLines(const std::vector<QByteArray> &payloads) {
  std::vector<std::string> lines;
  for (const QByteArray &p : payloads)
    lines.push_back(QJsonDocument::fromJson(p).object().value("line").toString().toStdString());
  return lines;
}
} // namespace

class TestPublishChange : public QObject {
  Q_OBJECT

  // Each processed second of [from, from + seconds) on the driven clock.
  static void RunSeconds(TDateTime &clock, TDateTime from, int seconds) {
    for (int i = 0; i < seconds; ++i) {
      clock = from + i / 86400.0;
      MainForm->Monitor.TimerTimer();
      if (i % 20 == 0)
        QTest::qWait(100); // let the counter's ticks come in
    }
  }

private slots:
  void init() {
    SetPublishReportHook([](const QString &) {});
  }
  void cleanup() {
    SetClockForTesting({});
    SetMessageBoxHook({});
    SetPublishReportHook({});
  }

  void heldMessagesGoOnToTheNewBroker() {
    TBroker broker;
    QVERIFY(broker.Start());
    TSubscriber sub(broker.Port, "moved/log", "moved-subscriber");
    QTRY_VERIFY_WITH_TIMEOUT(sub.Ready(), 20000);

    TSimOptions o;
    o.TickIntervalMs = 100;
    o.Cpm = 600;
    TSimFixture fixture;
    QVERIFY(fixture.Start(o));
    QTemporaryDir logs;
    auto settings = [&](int port) {
      return "[Port]\nExtra=" + QByteArray::fromStdString(fixture.Link) +
             "\n[Logging]\nSave=1\nSaveMinute=1\nFolder=" + logs.path().toUtf8() +
             "\n[MQTT]\nHost=127.0.0.1\nPort=" + QByteArray::number(port) +
             "\nTopic=moved\nDiscovery=0\nClientId=moved-test\n";
    };
    // First a broker that is not there: every line is held.
    auto ini = std::make_unique<TSettingsFile>(settings(FreeLoopbackPort()));
    std::vector<TBox> boxes;
    RecordMessageBoxes(boxes);
    MainForm = new TMainForm;
    QVERIFY(MainForm->Monitor.Publisher());
    MainForm->PortComboBox->setCurrentIndex(
        MainForm->PortComboBox->findText(QString::fromStdString(fixture.Link)));

    TDateTime clock = 0;
    SetClockForTesting([&clock] { return clock; });
    MainForm->ButtonClick();
    QCOMPARE(MainForm->Button->text(), QStringLiteral("切断"));
    MainForm->Monitor.StopTimer();
    RunSeconds(clock, EncodeDateTime(2026, 12, 16, 12, 0, 50), 150); // lines 12:01 to 12:03
    QCOMPARE(MainForm->Monitor.Publisher()->Held(), size_t(3));
    QVERIFY(!MainForm->Monitor.Publisher()->BrokerConnected());

    MainForm->ButtonClick(); // 切断
    QTRY_COMPARE_WITH_TIMEOUT(MainForm->Button->text(), QStringLiteral("接続"), 20000);
    ini.reset(); // the old one's end removes the file
    ini = std::make_unique<TSettingsFile>(settings(broker.Port));
    MainForm->ButtonClick(); // 接続 with the broker that is there
    QCOMPARE(MainForm->Button->text(), QStringLiteral("切断"));
    MainForm->Monitor.StopTimer();
    QCOMPARE(MainForm->Monitor.Publisher()->Settings().Port, broker.Port);
    QTRY_VERIFY_WITH_TIMEOUT(MainForm->Monitor.Publisher()->BrokerConnected(), 20000);
    RunSeconds(clock, EncodeDateTime(2026, 12, 16, 12, 5, 50), 20); // line 12:06

    const std::vector<std::string> lines = CsvLines(logs.filePath("20261216.csv"));
    QCOMPARE(lines.size(), size_t(4));
    QTRY_COMPARE_WITH_TIMEOUT(sub.Payloads("moved/log").size(), lines.size(), 20000);
    QCOMPARE(LogLines(sub.Payloads("moved/log")), lines);
    QTRY_COMPARE_WITH_TIMEOUT(MainForm->Monitor.Publisher()->Held(), size_t(0), 20000);
    QVERIFY(boxes.empty());
    delete MainForm;
    MainForm = nullptr;
  }
};

QTEST_MAIN(TestPublishChange)
#include "tst_publish_change.moc"
