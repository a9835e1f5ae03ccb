// A week of logging through the real per-second handler, with a driven clock
// and a scripted counter: one minute per line, a schedule every hour, the
// line failing in the middle of day 3 (the counter counting on while away),
// the counter restarting on day 5, and on day 6 the line failing and the user
// giving up the tries and connecting again by hand. The files, the scheduled
// starts, the counts across each gap and the memory held must come out right.
#include <QtTest>
#include <map>
#include <random>

#include "LinkFixture.h"
#include "monitor/Monitor.h"
#include "monitor/MonitorView.h"

namespace {
TDateTime Clock = 0;

constexpr int Day = 24 * 60 * 60;
const TDateTime Monday = EncodeDateTime(2026, 12, 14);

int At(int day, int h, int n, int s) { // seconds since Monday 00:00:00, day from 1
  return (day - 1) * Day + h * 3600 + n * 60 + s;
}

// The lines of a file, each ended by 'end'.
QStringList ReadLines(const QString &path, const QString &end = QStringLiteral("\r\n")) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  QStringList lines = QString::fromUtf8(f.readAll()).split(end);
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  return lines;
}

struct TLine {
  QString Start, End; // "yyyy/mm/dd hh:nn"
  double StartCount = 0, Sum = 0;
};

TLine ParseLine(const QString &text) {
  const QStringList f = text.split(QLatin1Char(','));
  if (f.size() != 12)
    return {};
  return {f[0] + ' ' + f[1], f[3] + ' ' + f[4], f[2].toDouble(), f[5].toDouble()};
}

QString Minute(int seconds) { // "yyyy/mm/dd hh:nn" of a second since Monday
  return QString::fromStdString(FormatDateTime("yyyy/mm/dd hh:nn", Monday + seconds / 86400.0));
}
} // namespace

class TestWeek : public QObject {
  Q_OBJECT

  QTemporaryDir Dir;
  std::unique_ptr<TMonitor> Monitor;
  // Every notice the monitor gives.
  struct TView : TMonitorView {
    std::vector<QString> Notices;
    void Notify(const TNotice &notice) override { Notices.push_back(notice.Text); }
  } View;
  std::mt19937 Random{7};
  uint32_t Count = 123456;         // the counter's running count
  std::map<int, uint32_t> CountAt; // running count at each minute boundary processed

  struct TConnection {
    int From = 0;           // second the connection was made
    uint32_t Baseline = 0;  // first count it took
    bool Continues = false; // a reconnect to the counter that counted on
  };
  std::vector<TConnection> Connections;
  bool NeedBaseline = false;

  // A successful try, or with byHand a click on 接続: the measurement is set
  // up by the connect sequence's own step, the device exchanges are left out.
  void Connect(int second, bool continues, bool byHand = false) {
    Monitor->AssumeConnected(TIniFile(SettingsFilePath()), !byHand);
    Connections.push_back({second, 0, continues});
    NeedBaseline = true;
  }

  // The line fails as the reader would report it.
  void LineFails() { Monitor->AssumeLineFailure(); }

  void Second(int s) {
    // One or two tick messages a second, as a counter sends them.
    const int messages = 1 + static_cast<int>(Random() % 2);
    for (int i = 0; i < messages; ++i) {
      Count += Random() % 4;
      if (NeedBaseline)
        Connections.back().Baseline = Count;
      NeedBaseline = false;
      Monitor->QueueCount(Count);
    }
    Clock = Monday + (s + 0.3) / 86400.0;
    Monitor->TimerTimer();
    if (s % 60 == 0)
      CountAt[s] = Count;
  }

  void VerifyBounded() {
    const TMeasurement &m = Monitor->Measurement();
    QCOMPARE(m.SaveData.Size, 1u);
    QVERIFY(m.SaveData.Data.size() <= 1 && m.SaveData.Data.capacity() == 1);
    QVERIFY(m.SecondData.Data.size() <= 60 && m.SecondData.Data.capacity() == 60);
    QVERIFY(m.AverageData.Data.size() <= 60 && m.AverageData.Data.capacity() == 60);
    QVERIFY(m.ViewData.Data.size() <= 300 && m.ViewData.Data.capacity() == 300);
    QCOMPARE(m.Schedules.size(), size_t(1));
    QVERIFY(m.Schedules[0].Data.size() <= 60 && m.Schedules[0].Data.capacity() == 60);
    QCOMPARE(Monitor->Backlog().Waiting(), size_t(0));
    QVERIFY(Monitor->Counter().Ticks.empty());
  }

private slots:
  void initTestCase() {
    SetClockForTesting([] { return Clock; });
  }
  void cleanupTestCase() { SetClockForTesting({}); }

  void aWeekOfLogging() {
    const QString logs = Dir.filePath("logs");
    const QString starts = Dir.filePath("starts.txt");
    const QString script = Dir.filePath("mark.sh");
    QVERIFY(MakeRecordingScript(script, starts));
    TSettingsFile ini("[Port]\nReconnect=5\n"
                      "[Graph]\nCoefficient=0.0057\nAverageMinute=1\nViewMinute=5\n"
                      "[Logging]\nSave=1\nSaveMinute=1\nOmission=0\nFolder=" +
                      logs.toUtf8() + "\n[Schedule]\n0=60," + script.toUtf8() + "\n");
    Monitor = std::make_unique<TMonitor>();
    Monitor->SetView(&View);
    QVERIFY(Monitor->Open(SettingsFilePath()));

    const int start = At(1, 0, 0, 30), end = At(8, 0, 0, 0);
    const int gapFrom = At(3, 11, 55, 10), gapTo = At(3, 12, 7, 40);      // unplugged
    const int restartFrom = At(5, 6, 0, 20), restartTo = At(5, 6, 0, 50); // off and on
    const int handFrom = At(6, 15, 30, 20), handTo = At(6, 15, 31, 5);    // 切断, 接続
    Connect(start, false, true);
    for (int s = start; s <= end; ++s) {
      if (s == gapFrom || s == restartFrom || s == handFrom) {
        LineFails();
        QCOMPARE(Monitor->State(), TMonitor::TState::Waiting);
        QVERIFY(!Monitor->TimerActive());
        QCOMPARE(int(Monitor->Counter().Connected), 0);
        if (s == handFrom) {
          Monitor->Stop(); // the user's 切断 ends the tries
          QCOMPARE(Monitor->State(), TMonitor::TState::Disconnected);
        }
        // Counts while away, a restart, counts while away.
        Count = s == restartFrom ? 0 : Count + 500;
        s = s == gapFrom ? gapTo : s == restartFrom ? restartTo : handTo;
        Connect(s, s == gapTo, s == handTo);
      }
      Second(s);
      if (s % Day == 0)
        VerifyBounded();
    }
    VerifyBounded();
    QVERIFY(View.Notices.empty());

    // One file per day, every minute's line but those in the gap.
    std::vector<TLine> lines;
    for (int day = 1; day <= 7; ++day) {
      const QString name = QString::fromStdString(FormatDateTime("yyyymmdd", Monday + day - 1));
      const QStringList text = ReadLines(logs + '/' + name + ".csv");
      QCOMPARE(text.size(), day == 3 ? 1440 - 12 : day == 6 ? 1440 - 1 : 1440);
      for (const QString &t : text)
        lines.push_back(ParseLine(t));
    }
    QCOMPARE(QDir(logs).entryList(QDir::Files).size(), 7);

    std::map<QString, size_t> byEnd;
    for (size_t i = 0; i < lines.size(); ++i)
      byEnd[lines[i].End] = i;
    QCOMPARE(byEnd.size(), lines.size()); // no minute twice
    for (int m = start / 60 + 1; m <= end / 60; ++m) {
      const bool inGap =
          (m * 60 > gapFrom && m * 60 < gapTo) || (m * 60 > handFrom && m * 60 < handTo);
      QVERIFY2(byEnd.count(Minute(m * 60)) == (inGap ? 0u : 1u), qPrintable(Minute(m * 60)));
    }

    // Within each connection the counts add up from line to line. The first
    // line of a connection holds what arrived after its first count, and
    // starts at that count after a reconnect to a counter that counted on
    // (the gap's counts are then the difference to the line before), else at
    // 0.
    auto connectionOf = [&](const TLine &l) {
      size_t c = 0;
      while (c + 1 < Connections.size() && l.End > Minute(Connections[c + 1].From))
        ++c;
      return c;
    };
    size_t checkedPairs = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      const size_t c = connectionOf(lines[i]);
      const bool first = i == 0 || connectionOf(lines[i - 1]) != c;
      if (first) {
        const TConnection &k = Connections[c];
        QCOMPARE(lines[i].StartCount, k.Continues ? double(k.Baseline) : 0.0);
        QCOMPARE(lines[i].Start, Minute(k.From));
        if (k.Continues) {
          // The line before ends at the last minute before the failure.
          const int cutEnd = gapFrom / 60 * 60;
          QCOMPARE(lines[i - 1].End, Minute(cutEnd));
          QCOMPARE(lines[i].StartCount - (lines[i - 1].StartCount + lines[i - 1].Sum),
                   double(k.Baseline - CountAt.at(cutEnd)));
        }
        QVERIFY(i + 1 < lines.size());
        QCOMPARE(Connections[c].Baseline + lines[i].Sum, lines[i + 1].StartCount);
        continue;
      }
      if (i + 1 < lines.size() && connectionOf(lines[i + 1]) == c) {
        QCOMPARE(lines[i].StartCount + lines[i].Sum, lines[i + 1].StartCount);
        ++checkedPairs;
      }
    }
    QCOMPARE(checkedPairs, lines.size() - 2 * Connections.size());

    // Every hour a start, but the one in the gap: 168 - 1; and one more for
    // each hour that a failure cut, on day 3 at 11:55 and on day 6 at 15:30
    // (on day 5 the hour had no whole minute yet).
    const QString lf = QStringLiteral("\n");
    QTRY_COMPARE_WITH_TIMEOUT(ReadLines(starts, lf).size(), 169, 60000);
    std::map<QString, TLine> hours;
    for (const QString &t : ReadLines(starts, lf)) {
      const TLine l = ParseLine(t);
      QVERIFY2(l.End.endsWith(QStringLiteral(":00")) || l.End == Minute(At(3, 11, 55, 0)) ||
                   l.End == Minute(At(6, 15, 30, 0)),
               qPrintable(t));
      hours[l.End] = l;
    }
    QCOMPARE(hours.size(), size_t(169));
    QVERIFY(!hours.count(Minute(At(3, 12, 0, 0))));
    const TLine &cut = hours[Minute(At(3, 11, 55, 0))];
    QCOMPARE(cut.Start, Minute(At(3, 11, 0, 0)));
    QCOMPARE(cut.StartCount + cut.Sum, double(CountAt.at(At(3, 11, 55, 0))));
    QCOMPARE(cut.StartCount,
             hours[Minute(At(3, 11, 0, 0))].StartCount + hours[Minute(At(3, 11, 0, 0))].Sum);
    const TLine &after = hours[Minute(At(3, 13, 0, 0))];
    QCOMPARE(after.StartCount, double(Connections[1].Baseline));
    QCOMPARE(hours[Minute(At(6, 15, 30, 0))].Sum,
             double(CountAt.at(At(6, 15, 30, 0)) - CountAt.at(At(6, 15, 0, 0))));
    QCOMPARE(hours[Minute(At(6, 16, 0, 0))].StartCount, 0.0); // 接続 by hand starts at 0

    Monitor.reset();
  }
};

QTEST_GUILESS_MAIN(TestWeek)
#include "tst_week.moc"
