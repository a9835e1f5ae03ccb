// The log across an automatic reconnect, on a real pseudo-terminal with the
// simulated counter unplugged for 10 s: the unfinished period is logged when
// the line fails, and the first line after the reconnect starts at the
// counter's count when it counted on (the counts of the gap can be read from
// the file), at 0 when its count started again. The program's clock is the
// real one moved to just before a minute boundary, so that the periods of two
// minutes fall where the case needs them, and moved on to just before the
// next boundary where the case would wait (as if the program had been stopped
// a while, without crossing a boundary), so that no case waits for a minute.
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <algorithm>
#include <atomic>

#include "BrokerFixture.h"
#include "LinkFixture.h"
#include "MessageRecorder.h"
#include "app/Main.h"
#include "app/MessageBox.h"

namespace {
std::atomic<double> Skipped{0}; // days the program's clock was moved on

struct TLine {
  QString Start, End; // hh:nn
  double StartCount = 0, Counts = 0;
  QString Text;
};

std::vector<TLine> ReadLog(const QString &path) {
  std::vector<TLine> lines;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return lines;
  for (const QString &text :
       QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
    const QStringList x = text.split(QLatin1Char(','));
    if (x.size() == 12)
      lines.push_back({x[1], x[4], x[2].toDouble(), x[5].toDouble(), text});
  }
  return lines;
}

bool Sent(const std::vector<uint32_t> &counts, size_t from, size_t to, double value) {
  return std::find(counts.begin() + static_cast<std::ptrdiff_t>(from),
                   counts.begin() + static_cast<std::ptrdiff_t>(to),
                   value) != counts.begin() + static_cast<std::ptrdiff_t>(to);
}
} // namespace

class TestReconnectLog : public QObject {
  Q_OBJECT

  std::vector<TBox> Boxes;

  bool Connected() const {
    return MainForm->Monitor.Counter().Connected == 1 &&
           MainForm->DeviceNameText->text() == QStringLiteral("Morvane Rev.1.3");
  }

  // The connection's first count, read before its first minute boundary:
  // the running count less what the seconds since then counted.
  static double Baseline() {
    return MainForm->Monitor.Measurement().LastCount -
           MainForm->Monitor.Measurement().SecondData.Sum();
  }

private slots:
  void cleanup() {
    delete MainForm;
    MainForm = nullptr;
    SetClockForTesting({});
    SetMessageBoxHook({});
  }

  void cutLineAndStartCount_data() {
    QTest::addColumn<bool>("wholeMinute"); // unplugged after a minute boundary of the period
    QTest::addColumn<bool>("reset");       // the count starts again
    QTest::newRow("counted on") << true << false;
    QTest::newRow("count started again") << true << true;
    QTest::newRow("no whole minute yet") << false << false;
  }
  void cutLineAndStartCount() {
    QFETCH(bool, wholeMinute);
    QFETCH(bool, reset);
    RecordMessageBoxes(Boxes);
    QTemporaryDir dir;
    TSimOptions o;
    o.LinkPath = dir.filePath("counter").toStdString();
    o.TickIntervalMs = 200;
    o.Cpm = 600;
    o.StartCount = 70000;
    TSimCounter sim(o);
    QVERIFY2(sim.Start(), sim.LastError().c_str());
    TBroker broker; // the log messages go where the lines go
    QVERIFY(broker.Start());
    TSubscriber sub(broker.Port, "rl/log");
    QTRY_VERIFY_WITH_TIMEOUT(sub.Ready(), 20000);
    const QString logs = dir.filePath("logs");
    TSettingsFile ini("[Port]\nDevice=" + QByteArray::fromStdString(o.LinkPath) +
                      "\nReconnect=1\n[Graph]\nCoefficient=0.0057\n[Logging]\nSave=1\n"
                      "SaveMinute=2\nFolder=" +
                      logs.toUtf8() +
                      "\n[MQTT]\nHost=127.0.0.1\nPort=" + QByteArray::number(broker.Port) +
                      "\nTopic=rl\nDiscovery=0\nClientId=rl-test\n");
    const QString file = logs + "/20261216.csv";

    // 接続 at 12:01:50 (12:01:15 when the period is to have no whole minute):
    // the first line, from 接続, ends at 12:02.
    QElapsedTimer elapsed;
    elapsed.start();
    const TDateTime from =
        EncodeDateTime(2026, 12, 16, 12, 1, wholeMinute ? 50 : 15, QTime::currentTime().msec());
    Skipped = 0;
    SetClockForTesting(
        [from, elapsed] { return from + elapsed.elapsed() / 86400000.0 + Skipped.load(); });
    auto moveOnTo = [](int minute, int second) { // within the minute
      const TDateTime to = EncodeDateTime(2026, 12, 16, 12, minute, second);
      if (Now() < to)
        Skipped = Skipped + (to - Now());
    };

    MainForm = new TMainForm;
    MainForm->ButtonClick(); // 接続
    QVERIFY(Connected());
    if (wholeMinute) {
      // The period 12:02 to 12:04 gets its first whole minute; then unplugged.
      QTRY_COMPARE_WITH_TIMEOUT(ReadLog(file).size(), size_t(1), 20000);
      moveOnTo(2, 57);
      QTRY_COMPARE_WITH_TIMEOUT(MainForm->Monitor.Measurement().SaveData.Data.size(), size_t(1),
                                10000);
    }
    sim.GoAway(10000, reset);
    QTRY_VERIFY_WITH_TIMEOUT(sim.IsAway(), 5000);
    const std::vector<uint32_t> before = sim.CountsSent(); // nothing is sent while away
    QTRY_COMPARE_WITH_TIMEOUT(MainForm->DeviceNameText->text(), QStringLiteral("再接続待ち"),
                              10000);
    // The cut line is there at once, before any reconnect.
    const std::vector<TLine> cut = ReadLog(file);
    QCOMPARE(cut.size(), size_t(wholeMinute ? 2 : 0));

    QTRY_COMPARE_WITH_TIMEOUT(sim.Returns(), 1u, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(Connected(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!MainForm->Monitor.Measurement().AwaitingBaseline, 10000);
    const double baseline = Baseline();
    moveOnTo(wholeMinute ? 3 : 1, 57);
    QTRY_VERIFY_WITH_TIMEOUT(ReadLog(file).size() > cut.size(), 30000);
    const std::vector<uint32_t> sent = sim.CountsSent();
    const std::vector<TLine> lines = ReadLog(file);
    QVERIFY2(Boxes.empty(), Boxes.empty() ? "" : qPrintable(Boxes[0].Text));
    const TLine &next = lines[cut.size()];
    qInfo().noquote() << "log:\n" + [&] {
      QStringList t;
      for (const TLine &l : lines)
        t << l.Text;
      return t.join('\n');
    }();

    // Each line's log message, the cut line's too, with its start count.
    QTRY_COMPARE_WITH_TIMEOUT(sub.Payloads("rl/log").size(), lines.size(), 20000);
    for (size_t i = 0; i < lines.size(); ++i) {
      const QJsonObject m = QJsonDocument::fromJson(sub.Payloads("rl/log")[i]).object();
      QCOMPARE(m.value("line").toString(), lines[i].Text);
      QCOMPARE(m.value("start_count").toDouble(), lines[i].StartCount);
    }

    // The first line after the reconnect starts at the counter's count: the
    // first one the new connection took, one the simulator sent after its
    // return; or at 0.
    QVERIFY(Sent(sent, before.size(), sent.size(), baseline));
    QCOMPARE(next.StartCount, reset ? 0.0 : baseline);
    QCOMPARE(next.Start, QString::fromLatin1(wholeMinute ? "12:03" : "12:01"));
    QCOMPARE(next.End, QString::fromLatin1(wholeMinute ? "12:04" : "12:02"));
    // Its counts came after that count, and were sent.
    QVERIFY(Sent(sent, before.size(), sent.size(), baseline + next.Counts));
    if (!wholeMinute)
      return;

    // The cut line: from the period's start to its whole minute, at the
    // count where the line before ended; its counts are those the simulator
    // sent up to that minute.
    const TLine &c = lines[1];
    QCOMPARE(lines[0].Start, QStringLiteral("12:01"));
    QCOMPARE(lines[0].End, QStringLiteral("12:02"));
    QCOMPARE(c.Start, QStringLiteral("12:02"));
    QCOMPARE(c.End, QStringLiteral("12:03"));
    QVERIFY(Sent(before, 0, before.size(), c.StartCount));
    const double cutEnd = c.StartCount + c.Counts;
    QVERIFY(Sent(before, 0, before.size(), cutEnd));
    QVERIFY2(c.Counts > 0 && c.Counts < 600, qPrintable(c.Text)); // at most a minute at 600 cpm
    if (reset)
      return;

    // The gap between the cut line's start count plus counts and the next
    // line's start count: what the simulator sent after the cut line's
    // minute before it went, what it counted while away, and what it sent
    // after its return before the new connection's first count.
    const size_t returned = before.size();
    QVERIFY(sim.CountedWhileAway() > 0);
    QCOMPARE(sent[returned], before.back() + sim.CountedWhileAway());
    QCOMPARE(next.StartCount - cutEnd,
             (before.back() - cutEnd) + sim.CountedWhileAway() + (baseline - sent[returned]));
  }
};

QTEST_MAIN(TestReconnectLog)
#include "tst_reconnectlog.moc"
