// The monitor's per-second step with a driven clock, without a window: queue
// drain, rates, the values told to the view, minute samples, log lines and
// schedules across minute boundaries, clock changes and skipped seconds,
// and the folder error.
#include <QtTest>

#include "LinkFixture.h"
#include "measure/Logging.h"
#include "measure/Measure.h"
#include "monitor/Monitor.h"
#include "monitor/MonitorView.h"
#include "settings/IniFile.h"

namespace {
TDateTime Clock = 0;
TDateTime At(int h, int n, int s, int ms = 0) {
  return EncodeDateTime(2026, 12, 16, h, n, s, ms);
}

// What the monitor tells, kept.
class TRecordingView : public TMonitorView {
public:
  std::vector<TSecondValues> Seconds;
  std::vector<QString> Notices;
  QStringList TriesFailed;
  std::vector<bool> Holds; // log lines started to wait (true), were written (false)
  void LogHoldChanged(const THoldChange &change) override { Holds.push_back(change.Holding); }
  void ReconnectTryFailed(const TNotice &notice) override { TriesFailed.push_back(notice.Text); }
  // Connect sequences that reached the counter's port.
  const TMonitor *Watched = nullptr;
  int Tries = 0;
  void ConnectionChanged() override {
    if (Watched && Watched->State() == TMonitor::TState::Connecting &&
        Watched->DeviceName().isEmpty())
      ++Tries;
  }
  void SecondProcessed(const TSecondValues &values) override { Seconds.push_back(values); }
  void Notify(const TNotice &notice) override { Notices.push_back(notice.Text); }
  // The status bar's texts of the last second.
  QString Panel(int i) const {
    if (Seconds.empty())
      return {};
    const TSecondValues &v = Seconds.back();
    switch (i) {
    case 0:
      return QString::fromStdString(TimeToStr(v.Time));
    case 1:
      return QString::fromStdString(CountText(v.Count));
    case 2:
      return QString::fromStdString(CpmText(v.Cpm));
    default:
      return QString::fromStdString(DoseText(v.Dose));
    }
  }
};
} // namespace

class TestMonitor : public QObject {
  Q_OBJECT

  QTemporaryDir Dir;
  std::unique_ptr<TMonitor> Monitor;
  TRecordingView View;
  TMeasurement *M = nullptr;

  void Queue(std::initializer_list<uint32_t> values) {
    for (uint32_t v : values)
      Monitor->QueueCount(v);
  }
  void Second(TDateTime t) {
    Clock = t;
    Monitor->TimerTimer();
  }
  QString Panel(int i) { return View.Panel(i); }
  size_t Queued() {
    TGeiger &g = Monitor->Counter();
    g.TickLock.Lock();
    const size_t n = g.Ticks.size();
    g.TickLock.Unlock();
    return n;
  }

private slots:
  void initTestCase() {
    SetClockForTesting([] { return Clock; });
  }
  void cleanupTestCase() { SetClockForTesting({}); }

  void init() {
    View = TRecordingView{};
    Monitor = std::make_unique<TMonitor>();
    Monitor->SetView(&View);
    // The state a connect leaves behind: the settings read, the rings sized.
    const QString ini = Dir.filePath("monitor.ini");
    {
      QFile f(ini);
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write("[Logging]\nSave=0\n");
    }
    Monitor->AssumeConnected(TIniFile(ini.toStdString()), false);
    M = &Monitor->Measurement();
  }
  void cleanup() {
    Monitor.reset();
    M = nullptr;
  }

  void firstValueIsTheBaseline() {
    Queue({1000});
    Second(At(12, 0, 5, 500));
    QCOMPARE(Monitor->TimerInterval(), 500);
    QCOMPARE(Panel(0), QStringLiteral("12:00:05"));
    QCOMPARE(Panel(1), QStringLiteral("1000"));
    QCOMPARE(Panel(2), QStringLiteral("0 cpm"));
    QCOMPARE(Panel(3), QStringLiteral("0.000 uSv/h"));
    QCOMPARE(M->AwaitingBaseline, false);
    QCOMPARE(M->LastCount, 1000u);
    QCOMPARE(M->SecondData.Data.size(), size_t(1));
    QCOMPARE(M->SecondData.Data[0].Value, 0.0);
  }

  void earlyEventInTheSameSecondDoesNothing() {
    Queue({1000});
    Second(At(12, 0, 5, 0));
    Queue({1003});
    Second(At(12, 0, 5, 998));
    QCOMPARE(Monitor->TimerInterval(), 2);
    QCOMPARE(M->SecondData.Data.size(), size_t(1));
    QCOMPARE(Queued(), size_t(1)); // left for the next second
  }

  void queuedValuesMakeOneSample() {
    Queue({95});
    Second(At(12, 0, 0));
    Queue({100, 103, 110});
    Second(At(12, 0, 1));
    QCOMPARE(M->SecondData.Data.back().Value, 15.0);
    QCOMPARE(Panel(1), QStringLiteral("110"));
    // 15 counts over two samples, damped: 15 / 15.5 x 60.
    QCOMPARE(Panel(2), QStringLiteral("58 cpm"));
  }

  void doseRateFromTheCountRate() {
    M->Coefficient = 0.01;
    M->BackGround = 10;
    Queue({0});
    Second(At(12, 0, 0));
    Queue({3});
    Second(At(12, 0, 1));
    // 3 / 15.5 x 60 = 11.6 cpm; (11.6 - 10) x 0.01
    QCOMPARE(Panel(2), QStringLiteral("12 cpm"));
    QCOMPARE(Panel(3), QStringLiteral("0.016 uSv/h"));
    M->BackGround = 100;
    Second(At(12, 0, 2));
    QCOMPARE(Panel(3), QStringLiteral("0.000 uSv/h"));
  }

  void wrapIsAcceptedAndBackwardsDisconnects() {
    Queue({4294967290u});
    Second(At(12, 0, 0));
    Queue({5});
    Second(At(12, 0, 1));
    QCOMPARE(M->SecondData.Data.back().Value, 11.0);

    M->LastCount = 1000;
    Queue({10});
    const size_t samples = M->SecondData.Data.size();
    Second(At(12, 0, 2));
    QCOMPARE(M->SecondData.Data.size(), samples);
    QCOMPARE(Monitor->State(), TMonitor::TState::Disconnected);
    QCOMPARE(int(Monitor->Counter().Connected), 0);
    QVERIFY(View.Notices.empty());
  }

  void minuteSampleAndLogLine() {
    M->SaveState = TSaveState::FullLineNext;
    M->Folder = (Dir.path() + "/logs").toStdString();
    Queue({500});
    Second(At(12, 0, 30));
    for (int s = 31; s <= 60; ++s) {
      Queue({500u + static_cast<uint32_t>(s - 30)});
      Second(s < 60 ? At(12, 0, s) : At(12, 1, 0));
    }
    QCOMPARE(M->SaveData.StartTime, At(12, 1, 0));
    QCOMPARE(M->SaveData.StartCount, 530.0);
    QFile log(Dir.path() + "/logs/20261216.csv");
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(),
             QByteArray("2026/12/16,12:00,0,2026/12/16,12:01,30,,,60.0,0,0,0.000\r\n"));
  }

  // A log folder that has taken lines and is gone with its parent, and
  // cannot be made again for a while (a file stands where the parent was):
  // its lines wait, said once each way, as on a full disk; the connection
  // goes on, and once the folder can be made again every line is in it.
  void goneLogFolderIsHeldLikeAFullDisk() {
    QTemporaryDir base;
    const QString parent = base.filePath("parent");
    QVERIFY(QDir().mkpath(parent));
    M->SaveState = TSaveState::FullLineNext;
    M->Folder = (parent + "/logs").toStdString();
    uint32_t count = 100;
    const auto minutes = [&](int from, int to) {
      for (int n = from; n < to; ++n)
        for (int s = 0; s < 60; s += 15) {
          Queue({count += 15});
          Second(At(12, n, s));
        }
    };
    minutes(0, 2); // the line 12:00-12:01 written: the folder is made
    QVERIFY(QFile::exists(parent + "/logs/20261216.csv"));
    QVERIFY(QDir(parent).removeRecursively());
    {
      QFile inTheWay(parent);
      QVERIFY(inTheWay.open(QIODevice::WriteOnly));
    }
    minutes(2, 4);
    QCOMPARE(Monitor->State(), TMonitor::TState::Connected);
    QVERIFY(View.Notices.empty());
    QCOMPARE(Monitor->Backlog().Waiting(), size_t(2));
    QCOMPARE(View.Holds, std::vector<bool>{true});

    QVERIFY(QFile::remove(parent));
    minutes(4, 5);
    QCOMPARE(Monitor->Backlog().Waiting(), size_t(0));
    QCOMPARE(View.Holds, (std::vector<bool>{true, false}));
    QFile log(parent + "/logs/20261216.csv");
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    // The lines since the folder went, 12:01 to 12:04, and the end of the last.
    QCOMPARE(lines.size(), 3 + 1);
    QVERIFY2(lines[0].startsWith("2026/12/16,12:01,"), lines[0].constData());
    QVERIFY2(lines[2].contains(",2026/12/16,12:04,"), lines[2].constData());
    QCOMPARE(Monitor->State(), TMonitor::TState::Connected);
  }

  // The first line of a connection covers only the seconds since the
  // connect: its rate is its counts over those seconds, and its dose from
  // that rate. The lines after it span whole minutes as before.
  void firstLineHasItsTrueRate_data() {
    QTest::addColumn<int>("saveMinute");
    QTest::addColumn<QTime>("connect");
    QTest::addColumn<int>("perSecond");
    QTest::addColumn<QString>("firstCounts");
    QTest::addColumn<QString>("cpm"); // of every line
    QTest::addColumn<QString>("dose");
    QTest::newRow("a minute, connected at :26") << 1 << QTime(12, 0, 26) << 2 << "68"
                                                << "120.0"
                                                << "1.200";
    QTest::newRow("ten minutes, connected at 12:03:30") << 10 << QTime(12, 3, 30) << 1 << "390"
                                                        << "60.0"
                                                        << "0.600";
  }
  void firstLineHasItsTrueRate() {
    QFETCH(int, saveMinute);
    QFETCH(QTime, connect);
    QFETCH(int, perSecond);
    QFETCH(QString, firstCounts);
    QFETCH(QString, cpm);
    QFETCH(QString, dose);
    M->SaveState = TSaveState::FullLineNext;
    M->Coefficient = 0.01;
    M->SaveData.Reset(static_cast<uint32_t>(saveMinute));
    QTemporaryDir logs;
    M->Folder = logs.path().toStdString();
    uint32_t count = 7000;
    for (QTime t = connect; t <= QTime(12, 30, 0); t = t.addSecs(1)) {
      Queue({count});
      count += static_cast<uint32_t>(perSecond);
      Second(At(t.hour(), t.minute(), t.second()));
    }
    QFile log(logs.filePath("20261216.csv"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QVERIFY(lines.size() >= 2);
    QCOMPARE(lines[0].split(',')[5], firstCounts);
    for (const QString &line : lines) {
      const QStringList f = line.split(',');
      QCOMPARE(f[8], cpm);
      QCOMPARE(f[11], dose);
    }
  }

  // The clock set back while logging, one count a second: no
  // line ends before it starts, and every count is in exactly one line (a
  // line's start count plus its counts is the next line's start count).
  void clockJumps_data() {
    QTest::addColumn<int>("saveMinute");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("jumpAt"); // last second before the jump
    QTest::addColumn<QDateTime>("jumpTo"); // first second after it
    QTest::addColumn<QDateTime>("until");
    const QDate d16(2026, 12, 16), d17(2026, 12, 17);
    QTest::newRow("back 90 s across midnight")
        << 1 << QDateTime(d16, QTime(23, 57, 30)) << QDateTime(d17, QTime(0, 0, 20))
        << QDateTime(d16, QTime(23, 58, 50)) << QDateTime(d17, QTime(0, 3, 0));
    QTest::newRow("back one hour")
        << 1 << QDateTime(d16, QTime(10, 0, 30)) << QDateTime(d16, QTime(10, 3, 10))
        << QDateTime(d16, QTime(9, 3, 10)) << QDateTime(d16, QTime(9, 6, 0));
    QTest::newRow("back 5 min in a 10 min period")
        << 10 << QDateTime(d16, QTime(10, 0, 30)) << QDateTime(d16, QTime(10, 18, 30))
        << QDateTime(d16, QTime(10, 13, 31)) << QDateTime(d16, QTime(10, 30, 0));
    QTest::newRow("back 12 min across a period end")
        << 10 << QDateTime(d16, QTime(10, 0, 30)) << QDateTime(d16, QTime(10, 18, 30))
        << QDateTime(d16, QTime(10, 6, 31)) << QDateTime(d16, QTime(10, 30, 0));
  }
  void clockJumps() {
    QFETCH(int, saveMinute);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, jumpAt);
    QFETCH(QDateTime, jumpTo);
    QFETCH(QDateTime, until);
    auto encode = [](const QDateTime &t) {
      return EncodeDateTime(t.date().year(), t.date().month(), t.date().day(), t.time().hour(),
                            t.time().minute(), t.time().second());
    };
    M->SaveState = TSaveState::FullLineNext;
    M->SaveData.Reset(static_cast<uint32_t>(saveMinute));
    QTemporaryDir folder;
    M->Folder = folder.path().toStdString();
    uint32_t count = 1000;
    auto run = [&](QDateTime a, const QDateTime &b) {
      for (; a <= b; a = a.addSecs(1)) {
        Queue({count++});
        Second(encode(a));
      }
    };
    run(from, jumpAt);
    run(jumpTo, until);

    struct TLine {
      QString Start, End;
      double StartCount, Counts;
    };
    std::vector<TLine> lines;
    const QDir logs(folder.path());
    for (const QString &name : logs.entryList({"*.csv"}, QDir::Files)) {
      QFile f(logs.filePath(name));
      QVERIFY(f.open(QIODevice::ReadOnly));
      for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> x = line.trimmed().split(',');
        if (x.size() < 6)
          continue;
        lines.push_back({x[0] + " " + x[1], x[3] + " " + x[4], x[2].toDouble(), x[5].toDouble()});
      }
    }
    QVERIFY(lines.size() >= 3);
    std::sort(lines.begin(), lines.end(),
              [](const TLine &a, const TLine &b) { return a.StartCount < b.StartCount; });
    for (const TLine &line : lines)
      QVERIFY2(line.End >= line.Start, qPrintable(line.Start + " ... " + line.End));
    // The first line starts before the first count is known; from the
    // second on the chain is exact, up to the period now running.
    for (size_t i = 1; i + 1 < lines.size(); ++i)
      QCOMPARE(lines[i].StartCount + lines[i].Counts, lines[i + 1].StartCount);
    QCOMPARE(lines.back().StartCount + lines.back().Counts, M->SaveData.StartCount);
    QCOMPARE(M->SaveData.StartCount, double(M->LastCount));
  }

  // The program stopped for longer than a second across a minute boundary
  // (and a period end): the counter counts on, one count a second, and what
  // came meanwhile falls into the next processed second. Every line and
  // every scheduled summary then holds each minute once, and its rate is its
  // counts over the minutes it spans: 60 cpm, 0.600 uSv/h.
  void skippedMinuteBoundary_data() {
    QTest::addColumn<int>("saveMinute");
    QTest::addColumn<QTime>("stopAt"); // last second processed before the stop
    QTest::addColumn<QTime>("resumeAt");
    QTest::addColumn<QString>("skippedEnd"); // the line that covers the skipped boundary
    QTest::newRow("1 min, boundary") << 1 << QTime(9, 22, 59) << QTime(9, 23, 13) << "09:22-09:24";
    QTest::newRow("1 min, two boundaries")
        << 1 << QTime(9, 22, 30) << QTime(9, 24, 10) << "09:22-09:25";
    QTest::newRow("2 min, boundary mid-period")
        << 2 << QTime(9, 22, 59) << QTime(9, 23, 2) << "09:22-09:24";
    QTest::newRow("2 min, period end") << 2 << QTime(9, 23, 59) << QTime(9, 24, 5) << "09:22-09:26";
    QTest::newRow("3 min, period end and the boundary after")
        << 3 << QTime(9, 23, 50) << QTime(9, 25, 1) << "09:21-09:27";
  }
  void skippedMinuteBoundary() {
    QFETCH(int, saveMinute);
    QFETCH(QTime, stopAt);
    QFETCH(QTime, resumeAt);
    QFETCH(QString, skippedEnd);
    QTemporaryDir folder;
    const QString out = folder.filePath("summaries.txt");
    const QString script = folder.filePath("summary.sh");
    QVERIFY(MakeRecordingScript(script, out));
    M->SaveState = TSaveState::FullLineNext;
    M->Coefficient = 0.01;
    M->Folder = (folder.path() + "/logs").toStdString();
    M->SaveData.Reset(static_cast<uint32_t>(saveMinute));
    M->Schedules.resize(1);
    M->Schedules[0].Reset(static_cast<uint32_t>(saveMinute));
    M->Schedules[0].Command = script.toStdString();

    uint32_t count = 1000;
    for (QTime t(9, 20, 0); t <= QTime(9, 30, 0); t = t.addSecs(1)) {
      Queue({count++}); // the counter counts on while the program is stopped
      if (t <= stopAt || t >= resumeAt)
        Second(At(t.hour(), t.minute(), t.second()));
    }

    // "start-end" of a line's period, its start count, counts, rate and dose.
    struct TLine {
      QString Period;
      double StartCount, Counts;
      QString Cpm, Dose;
    };
    auto parse = [](const QString &text) {
      const QStringList f = text.split(QLatin1Char(','));
      return f.size() == 12
                 ? TLine{f[1] + '-' + f[4], f[2].toDouble(), f[5].toDouble(), f[8], f[11]}
                 : TLine{text, 0, 0, {}, {}};
    };
    auto check = [&](const QStringList &texts) {
      std::vector<TLine> lines;
      for (const QString &t : texts)
        lines.push_back(parse(t));
      QVERIFY(lines.size() >= 3);
      bool covered = false;
      // The first line starts at the connect, before the first count.
      for (size_t i = 1; i < lines.size(); ++i) {
        const TLine &l = lines[i];
        const QTime from = QTime::fromString(l.Period.left(5), "hh:mm");
        const QTime to = QTime::fromString(l.Period.mid(6), "hh:mm");
        QVERIFY2(from.isValid() && to.isValid(), qPrintable(l.Period));
        QCOMPARE(l.Counts, 60.0 * (from.secsTo(to) / 60));
        QCOMPARE(l.Cpm, QStringLiteral("60.0"));
        QCOMPARE(l.Dose, QStringLiteral("0.600"));
        if (i + 1 < lines.size())
          QCOMPARE(l.StartCount + l.Counts, lines[i + 1].StartCount);
        covered = covered || l.Period == skippedEnd;
      }
      QVERIFY2(covered, qPrintable(texts.join('\n')));
    };
    QFile log(folder.path() + "/logs/20261216.csv");
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList logLines =
        QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    check(logLines);
    if (QTest::currentTestFailed())
      return;
    // The scheduled summaries are the same lines. Each is a program of its
    // own, started one after another, so they may finish in any order.
    QStringList sortedLogLines = logLines;
    sortedLogLines.sort();
    const auto summaries = [&] {
      QFile f(out);
      QStringList lines =
          QString::fromUtf8(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray())
              .split('\n', Qt::SkipEmptyParts);
      lines.sort();
      return lines;
    };
    QTRY_COMPARE(summaries(), sortedLogLines);
  }

  void folderErrorEndsTheConnection() {
    M->SaveState = TSaveState::FullLineNext;
    M->Folder = (Dir.path() + "/no/such").toStdString();
    Queue({1});
    Second(At(12, 0, 59));
    const TDateTime start = M->SaveData.StartTime;
    Second(At(12, 1, 0));
    QCOMPARE(View.Notices, std::vector<QString>{
                               QStringLiteral("指定されたフォルダが作成できません\n") + Dir.path() +
                               QStringLiteral("/no/such: 作成する場所のフォルダがありません")});
    QCOMPARE(M->SaveData.StartTime, start); // the period did not advance
    QVERIFY(Monitor->Reader().Terminated());
  }

  // The line fails and a reconnect follows: the logging period and each
  // schedule's are cut at their last whole minute, the line written and the
  // scheduled program started with the same summary; the first line after
  // the reconnect starts at the counter's count when it counted on (also
  // through 4294967295 while away), at 0 when its count started again.
  void cutAndReconnect_data() {
    QTest::addColumn<uint32_t>("before"); // the counter's count when the line fails
    QTest::addColumn<uint32_t>("after");  // its first count after the reconnect
    QTest::addColumn<bool>("continues");
    QTest::newRow("counted on while away") << 5000u << 5100u << true;
    QTest::newRow("wrapped through 4294967295 while away") << 4294967200u << 30u << true;
    QTest::newRow("switched off and on") << 5000u << 12u << false;
  }
  void cutAndReconnect() {
    QFETCH(uint32_t, before);
    QFETCH(uint32_t, after);
    QFETCH(bool, continues);
    QTemporaryDir dir;
    const QString summaries = dir.filePath("summaries.txt");
    const QString script = dir.filePath("summary.sh");
    QVERIFY(MakeRecordingScript(script, summaries));
    TSettingsFile ini("[Port]\nReconnect=5\n[Logging]\nSave=1\nSaveMinute=10\nFolder=" +
                      dir.filePath("logs").toUtf8() + "\n[Schedule]\n0=10," + script.toUtf8() +
                      "\n");
    TMonitor monitor;
    TRecordingView view;
    monitor.SetView(&view);
    QVERIFY(monitor.Open(SettingsFilePath()));
    monitor.AssumeConnected(TIniFile(SettingsFilePath()), false);
    // 12:00:30 to 12:02:40, two counts a second: the periods hold the whole
    // minutes 12:01 and 12:02 when the line fails.
    uint32_t count = before - 260;
    for (QTime t(12, 0, 30); t <= QTime(12, 2, 40); t = t.addSecs(1)) {
      monitor.QueueCount(count);
      count += 2;
      Clock = At(t.hour(), t.minute(), t.second());
      monitor.TimerTimer();
    }
    monitor.QueueCount(before); // the last count before the line fails
    monitor.AssumeLineFailure();
    QCOMPARE(monitor.State(), TMonitor::TState::Waiting);

    const auto lines = [&] {
      QFile f(dir.filePath("logs/20261216.csv"));
      return f.open(QIODevice::ReadOnly)
                 ? QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)
                 : QStringList();
    };
    QStringList cut = lines();
    QCOMPARE(cut.size(), 1);
    QVERIFY2(cut[0].startsWith("2026/12/16,12:00,0,2026/12/16,12:02,"), qPrintable(cut[0]));
    // The scheduled program got the same summary, cut the same way.
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
          QFile f(summaries);
          return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
        }(),
        cut[0], 10000);

    monitor.AssumeConnected(TIniFile(SettingsFilePath()), true); // the try finds the counter
    count = after;
    for (QTime t(12, 5, 20); t <= QTime(12, 10, 0); t = t.addSecs(1)) {
      monitor.QueueCount(count);
      count += 2;
      Clock = At(t.hour(), t.minute(), t.second());
      monitor.TimerTimer();
    }
    const QStringList all = lines();
    QCOMPARE(all.size(), 2);
    const QStringList next = all[1].split(',');
    QCOMPARE(next[1], QStringLiteral("12:05"));
    QCOMPARE(next[2], continues ? QString::number(after) : QStringLiteral("0"));
  }

  // A device on the port that streams bytes but is no counter: each try
  // fails when the wait for its answer is given up. That is said once while
  // the tries go on, and again only for another reason (here: the device
  // gone).
  void aFailingTryIsSaidOncePerReason() {
    TSimFixture chatty;
    TSimOptions o;
    o.Chatty = true;
    QVERIFY(chatty.Start(o));
    TSettingsFile ini("[Port]\nReconnect=1\n[Logging]\nSave=0\n");
    TMonitor monitor;
    TRecordingView view;
    monitor.SetView(&view);
    view.Watched = &monitor;
    QVERIFY(monitor.Open(SettingsFilePath()));
    monitor.RequestDeadlineMs = 600;
    monitor.ConnectAtStart(chatty.Link);
    QCOMPARE(monitor.State(), TMonitor::TState::Waiting);
    QCOMPARE(view.TriesFailed.size(), size_t(1));
    QVERIFY2(view.TriesFailed[0].contains(QString::fromStdString(chatty.Link)),
             qPrintable(view.TriesFailed[0]));
    QVERIFY(view.Notices.empty());                    // no message boxes from tries
    QTRY_VERIFY_WITH_TIMEOUT(view.Tries >= 3, 15000); // two tries more, alike
    QTRY_COMPARE_WITH_TIMEOUT(monitor.State(), TMonitor::TState::Waiting, 5000);
    QCOMPARE(view.TriesFailed.size(), size_t(1));

    chatty.Sim->Stop(); // gone: another reason
    QTRY_COMPARE_WITH_TIMEOUT(view.TriesFailed.size(), size_t(2), 10000);
    QVERIFY2(view.TriesFailed[1] != view.TriesFailed[0], qPrintable(view.TriesFailed[1]));
    monitor.Stop();
    QCOMPARE(monitor.State(), TMonitor::TState::Disconnected);
  }
};

QTEST_GUILESS_MAIN(TestMonitor)
#include "tst_monitor.moc"
