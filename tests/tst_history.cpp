// Reading logged lines back: the three line layouts, whole files, range
// statistics, export, gaps, thinning and following a growing folder, on
// real files in temporary folders.
#include <QtTest>

#include <cmath>
#include <fstream>

#include "HistoryFixture.h"
#include "history/HistoryData.h"
#include "history/HistoryLoader.h"
#include "history/HistorySeries.h"
#include "history/HistoryWatcher.h"
#include "history/TypedRange.h"
#include "history/ViewHistory.h"

namespace {

double At(int y, int mo, int d, int h, int mi) {
  return WallClockSeconds(y, mo, d, h, mi);
}

void WriteBytes(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray ReadAll(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return QByteArray();
  return f.readAll();
}

std::string Std(const QString &s) {
  return s.toStdString();
}

// A store filled from a file with the given bytes.
THistoryFile FileOf(const QString &path, const QByteArray &bytes) {
  WriteBytes(path, bytes);
  return ReadHistoryFile(Std(path), 0);
}

} // namespace

Q_DECLARE_METATYPE(THistoryLayout)

class TestHistory : public QObject {
  Q_OBJECT

private slots:
  void parseLine_data();
  void parseLine();
  void fileWithoutFinalLineEnd();
  void partialLineWaitsForItsEnd();
  void midnightLineInPreviousDaysFile();
  void deviceLogFileOverMidnight();
  void unreadableLinesAreCounted();
  void missingFileIsNamedNotFatal();
  void dailyFilesOnly();
  void statistics();
  void exportWritesExactlyTheRange();
  void gaps();
  void decimateKeepsExtremesAndGaps();
  void loaderReadsInOrder();
  void gapTellsTheCountsRegisteredDuringIt();
  void columnsKeepTheSpikeAndTheLevel();
  void movingAverage();
  void watcherPicksUpAppendedLine();
  void watcherPicksUpNewDayAndReplacedFile();
  void viewHistoryBackAndForward();
  void hiddenAndRemovedFiles();
  void seriesKeepTheirOwnFigures();
  void coefficientsOfTheRange();
  void typedRange_data();
  void typedRange();
};

// Lines as the logger and the log download write them, and lines that must
// not be taken for data. 'before' is a line read first from the same file.
void TestHistory::parseLine_data() {
  QTest::addColumn<QString>("before");
  QTest::addColumn<QString>("line");
  QTest::addColumn<bool>("valid");
  QTest::addColumn<THistoryLayout>("layout");
  QTest::addColumn<QString>("time");
  QTest::addColumn<double>("cpm");
  QTest::addColumn<double>("dose");
  QTest::addColumn<double>("counts");
  QTest::addColumn<double>("minutes");

  const auto F = THistoryLayout::Full, S = THistoryLayout::Short, D = THistoryLayout::Device;
  QTest::newRow("full") << ""
                        << "2012/05/01,12:30,512,2012/05/01,12:40,345,,,34.5,0.1,0.0057,0.196"
                        << true << F << "2012/05/01 12:40" << 34.5 << 0.196 << 345.0 << 10.0;
  QTest::newRow("short") << ""
                         << ",12:40,857,2012/05/01,12:50,350,,,35.0,,,0.199" << true << S
                         << "2012/05/01 12:50" << 35.0 << 0.199 << 350.0 << 10.0;
  QTest::newRow("short over midnight") << ""
                                       << ",23:50,100,2012/05/02,00:00,10,,,1.0,,,0.006" << true
                                       << S << "2012/05/02 00:00" << 1.0 << 0.006 << 10.0 << 10.0;
  QTest::newRow("full over midnight")
      << ""
      << "2012/05/01,23:59,100,2012/05/02,00:00,21,,,21.0,0,0.0057,0.120" << true << F
      << "2012/05/02 00:00" << 21.0 << 0.12 << 21.0 << 1.0;
  QTest::newRow("first period after connect")
      << ""
      << "2012/05/01,12:03,0,2012/05/01,12:10,70,,,10.0,0,0.01,0.100" << true << F
      << "2012/05/01 12:10" << 10.0 << 0.1 << 70.0 << 7.0;
  QTest::newRow("large count, general form")
      << ""
      << "2012/05/01,12:30,4294967295,2012/05/01,12:31,1E-5,,,0.0,0,1E-5,0.000" << true << F
      << "2012/05/01 12:31" << 0.0 << 0.0 << 1e-5 << 1.0;
  QTest::newRow("device full") << ""
                               << "2024/05/01,00:00,0,247,30,60,24.7,0,0.01,0.247" << true << D
                               << "2024/05/01 00:00" << 24.7 << 0.247 << 247.0 << 10.0;
  QTest::newRow("device short") << "2024/05/01,00:00,0,247,30,60,24.7,0,0.01,0.247"
                                << ",00:10,247,300,,,30,,,0.300" << true << D << "2024/05/01 00:10"
                                << 30.0 << 0.3 << 300.0 << 10.0;
  QTest::newRow("device short past midnight")
      << "2024/05/01,23:45,0,255,1,2,1,0,0,0.000"
      << ",00:00,255,0,,,0,,,0.000" << true << D << "2024/05/02 00:00" << 0.0 << 0.0 << 0.0 << 0.0;

  auto bad = [&](const char *name, const QString &line, const QString &before = QString()) {
    QTest::newRow(name) << before << line << false << F << "" << 0.0 << 0.0 << 0.0 << 0.0;
  };
  bad("garbage", "hello, world");
  bad("three fields", "2012/05/01,12:30,512");
  bad("thirteen fields", "2012/05/01,12:30,512,2012/05/01,12:40,345,,,34.5,0.1,0.0057,0.196,");
  bad("month 13", "2012/13/01,12:30,512,2012/13/01,12:40,345,,,34.5,0.1,0.0057,0.196");
  bad("30 February", "2012/02/30,12:30,512,2012/02/30,12:40,345,,,34.5,0.1,0.0057,0.196");
  bad("hour 25", "2012/05/01,25:30,512,2012/05/01,12:40,345,,,34.5,0.1,0.0057,0.196");
  bad("text for a number", "2012/05/01,12:30,abc,2012/05/01,12:40,345,,,34.5,0.1,0.0057,0.196");
  bad("number with trailing text",
      "2012/05/01,12:30,512,2012/05/01,12:40,345,,,34.5x,0.1,0.0057,0.196");
  bad("infinite number", "2012/05/01,12:30,512,2012/05/01,12:40,345,,,1e999,0.1,0.0057,0.196");
  bad("decimal comma adds a field",
      "2012/05/01,12:30,512,2012/05/01,12:40,345,,,34,5,0.1,0.0057,0.196");
  bad("field 7 not empty", "2012/05/01,12:30,512,2012/05/01,12:40,345,1,,34.5,0.1,0.0057,0.196");
  bad("short with settings", ",12:40,857,2012/05/01,12:50,350,,,35.0,0.1,0.0057,0.199");
  bad("start after end", "2012/05/02,12:30,512,2012/05/01,12:40,345,,,34.5,0.1,0.0057,0.196");
  bad("device short without a dated line", ",00:10,247,300,,,30,,,0.300");
  bad("device full missing alarm", "2024/05/01,00:00,0,247,,60,24.7,0,0.01,0.247");
  bad("empty fields only", ",,,,,,,,,,,");
  // Values no counter produces: the figures would turn infinite or NaN.
  bad("rate past any counter", "2012/05/01,12:30,512,2012/05/01,12:40,345,,,1e308,0,0.0057,0.196");
  bad("counts past 32 bits", "2012/05/01,12:30,512,2012/05/01,12:40,1e300,,,34.5,0,0.0057,0.196");
  bad("dose past any reading", "2012/05/01,12:30,512,2012/05/01,12:40,345,,,34.5,0,0.0057,1e300");
  bad("negative start count", "2012/05/01,12:30,-512,2012/05/01,12:40,345,,,34.5,0,0.0057,0.196");
  bad("negative rate", "2012/05/01,12:30,512,2012/05/01,12:40,345,,,-34.5,0,0.0057,0.196");
  bad("full line of no length", "2012/05/01,12:30,512,2012/05/01,12:30,345,,,34.5,0,0.0057,0.196");
  bad("device record over centuries", "2024/05/01,00:00,0,1e300,30,60,1e-300,0,0.01,0.247");
  bad("device record of a year and more", "2024/05/01,00:00,0,1000000,30,60,0.001,0,0.01,0.247");
}

void TestHistory::parseLine() {
  QFETCH(QString, before);
  QFETCH(QString, line);
  QFETCH(bool, valid);
  THistoryLineContext context;
  if (!before.isEmpty())
    QVERIFY(ParseHistoryLine(Std(before), context));
  THistoryLayout found = THistoryLayout::Full;
  const std::optional<THistoryPoint> p = ParseHistoryLine(Std(line), context, &found);
  QCOMPARE(p.has_value(), valid);
  if (!valid)
    return;
  QFETCH(THistoryLayout, layout);
  QFETCH(QString, time);
  QFETCH(double, cpm);
  QFETCH(double, dose);
  QFETCH(double, counts);
  QFETCH(double, minutes);
  QCOMPARE(found, layout);
  QCOMPARE(QString::fromStdString(FormatWallClock(p->Time)), time);
  QCOMPARE(p->Cpm, cpm);
  QCOMPARE(p->Dose, dose);
  QCOMPARE(p->Counts, counts);
  if (minutes > 0)
    QCOMPARE(double(p->Minutes), minutes);
}

void TestHistory::fileWithoutFinalLineEnd() {
  QTemporaryDir tmp;
  const THistoryFile f =
      FileOf(tmp.filePath("20120501.csv"),
             "2012/05/01,12:30,512,2012/05/01,12:40,345,,,34.5,0.1,0.0057,0.196\r\n"
             ",12:40,857,2012/05/01,12:50,350,,,35.0,,,0.199");
  QVERIFY(!f.Failed);
  QCOMPARE(f.Points.size(), size_t(2));
  QCOMPARE(f.Unreadable, 0);
  QCOMPARE(f.Points[1].Cpm, 35.0);
  QCOMPARE(f.Consumed, f.Bytes.size());
  // The line's text is the line without any line end.
  THistoryStore store;
  store.AddFile(f);
  QCOMPARE(std::string(store.LineText(store.Points()[1])),
           std::string(",12:40,857,2012/05/01,12:50,350,,,35.0,,,0.199"));
}

// While a file grows, a line without its end is not read yet.
void TestHistory::partialLineWaitsForItsEnd() {
  THistoryFile f;
  f.Bytes = "2012/05/01,12:30,512,2012/05/01,12:40,345,,,34.5,0.1,0.0057,0.196\r\n,12:40,857,2012";
  ParseHistoryBytes(f, 0, 0, false);
  QCOMPARE(f.Points.size(), size_t(1));
  QCOMPARE(f.Unreadable, 0);
  const size_t firstEnd = f.Bytes.find('\n') + 1;
  QCOMPARE(f.Consumed, firstEnd);
  f.Bytes += "/05/01,12:50,350,,,35.0,,,0.199\r\n";
  ParseHistoryBytes(f, 0, f.Consumed, false);
  QCOMPARE(f.Points.size(), size_t(2));
  QCOMPARE(f.Points[1].Offset, uint32_t(firstEnd));
  QCOMPARE(f.Consumed, f.Bytes.size());
}

// The logger puts the period that ends at midnight into the file of the day
// that ends; read back, the days join without a gap and in time order.
void TestHistory::midnightLineInPreviousDaysFile() {
  QTemporaryDir tmp;
  THistoryFixture fx;
  fx.Folder = Std(tmp.path());
  fx.PeriodMinutes = 10;
  QCOMPARE(fx.Write(2024, 5, 1, 2), 288LL);
  const std::vector<std::string> files = DailyFiles(fx.Folder);
  QCOMPARE(files.size(), size_t(2));
  const THistoryFile first = ReadHistoryFile(files[0], 0);
  QCOMPARE(first.Points.size(), size_t(144));
  QCOMPARE(QString::fromStdString(FormatWallClock(first.Points.back().Time)),
           QString("2024/05/02 00:00"));
  THistoryStore store;
  store.AddFile(ReadHistoryFile(files[1], 0)); // later day first
  store.AddFile(first);
  QCOMPARE(store.Points().size(), size_t(288));
  QCOMPARE(store.Unreadable(), 0);
  for (size_t i = 1; i < store.Points().size(); ++i) {
    QCOMPARE(store.Points()[i].Time - store.Points()[i - 1].Time, 600.0);
    QVERIFY(!store.GapBefore(i));
  }
  QCOMPARE(store.FirstTime(), At(2024, 5, 1, 0, 10));
  QCOMPARE(store.LastTime(), At(2024, 5, 3, 0, 0));
}

void TestHistory::deviceLogFileOverMidnight() {
  QTemporaryDir tmp;
  // Records of 255 minutes, downloaded with short lines: the day changes
  // where the clock runs back.
  const THistoryFile f =
      FileOf(tmp.filePath("20240501-1200.csv"), "2024/05/01,00:00,0,255,1,2,1,0,0.01,0.010\r\n"
                                                ",04:15,255,510,,,2,,,0.020\r\n"
                                                ",08:30,765,0,,,0,,,0.000\r\n"
                                                ",21:15,765,255,,,1,,,0.010\r\n"
                                                ",01:30,1020,255,,,1,,,0.010\r\n");
  QCOMPARE(f.Points.size(), size_t(5));
  QCOMPARE(QString::fromStdString(FormatWallClock(f.Points[4].Time)), QString("2024/05/02 01:30"));
  // A record without counts takes its length from the spacing.
  QCOMPARE(double(f.Points[2].Minutes), 765.0);
  QCOMPARE(double(f.Points[1].Minutes), 255.0);
}

void TestHistory::unreadableLinesAreCounted() {
  QTemporaryDir tmp;
  const THistoryFile f = FileOf(tmp.filePath("20120501.csv"),
                                QByteArray("garbage\r\n"
                                           "2012/05/01,12:30,512,2012/05/01,12:40,345,,,34.5,"
                                           "0.1,0.0057,0.196\r\n"
                                           "\r\n") +
                                    QByteArray("\xff\xfe\x00\x01\r\n", 6) +
                                    ",12:40,857,2012/05/01,12:50,350,,,35.0,,,0.199\n"
                                    "2012/05/01,12:50,1207,2012/05/01,13:00\r\n");
  QVERIFY(!f.Failed);
  QCOMPARE(f.Points.size(), size_t(2));
  QCOMPARE(f.Unreadable, 3); // the blank line is not counted
}

void TestHistory::missingFileIsNamedNotFatal() {
  QTemporaryDir tmp;
  const THistoryFile f = ReadHistoryFile(Std(tmp.filePath("nothere.csv")), 0);
  QVERIFY(f.Failed);
  QVERIFY(f.Points.empty());
  THistoryStore store;
  store.AddFile(f);
  QVERIFY(store.Empty());
  QCOMPARE(store.Stats(0, 1e12).Lines, size_t(0));
  QVERIFY(store.Decimate(0, 1e12, 100).Keys.empty());
  QVERIFY(!store.Nearest(0));
}

void TestHistory::dailyFilesOnly() {
  QTemporaryDir tmp;
  for (const char *name : {"20240502.csv", "20240501.CSV", "2024050.csv", "20240501-1200.csv",
                           "notes.txt", "2024050a.csv"})
    WriteBytes(tmp.filePath(name), "x\r\n");
  QVERIFY(QDir(tmp.path()).mkdir("20240503.csv"));
  std::vector<std::string> names;
  for (const std::string &p : DailyFiles(Std(tmp.path())))
    names.push_back(QFileInfo(QString::fromStdString(p)).fileName().toStdString());
  // The folder named like a daily file is listed so that it is named as a
  // file that cannot be read, not passed over.
  QCOMPARE(names, (std::vector<std::string>{"20240501.CSV", "20240502.csv", "20240503.csv"}));
  const THistoryFile folder = ReadHistoryFile(Std(tmp.filePath("20240503.csv")), 0);
  QVERIFY(folder.Failed);
  QCOMPARE(folder.Failure, THistoryFailure::Folder);
}

// Four ten-minute lines of 10, 20, 30 and 40 cpm: mean 25, sample standard
// deviation sqrt(500/3), doses 0.1 to 0.4 uSv/h for 1/6 h each.
void TestHistory::statistics() {
  QTemporaryDir tmp;
  THistoryStore store;
  store.AddFile(FileOf(tmp.filePath("20120501.csv"),
                       "2012/05/01,12:00,0,2012/05/01,12:10,100,,,10.0,0,0.01,0.100\r\n"
                       "2012/05/01,12:10,100,2012/05/01,12:20,200,,,20.0,0,0.01,0.200\r\n"
                       "2012/05/01,12:20,300,2012/05/01,12:30,300,,,30.0,0,0.01,0.300\r\n"
                       "2012/05/01,12:30,600,2012/05/01,12:40,400,,,40.0,0,0.01,0.400\r\n"));
  const THistoryStats all = store.Stats(At(2012, 5, 1, 0, 0), At(2012, 5, 2, 0, 0));
  QCOMPARE(all.Lines, size_t(4));
  QCOMPARE(all.MeanCpm, 25.0);
  QVERIFY(std::fabs(all.StdDevCpm - std::sqrt(500.0 / 3.0)) < 1e-9);
  QCOMPARE(all.MinCpm, 10.0);
  QCOMPARE(all.MinTime, At(2012, 5, 1, 12, 10));
  QCOMPARE(all.MaxCpm, 40.0);
  QCOMPARE(all.MaxTime, At(2012, 5, 1, 12, 40));
  QCOMPARE(all.TotalCounts, 1000.0);
  QVERIFY(std::fabs(all.MeanDose - 0.25) < 1e-12);
  QVERIFY(std::fabs(all.AccumulatedDose - 1.0 / 6.0) < 1e-12);

  // A line belongs to the range that holds its time with the start left out
  // and the end taken in: (12:10, 12:30] holds the lines of 12:20 and 12:30.
  const THistoryStats middle = store.Stats(At(2012, 5, 1, 12, 10), At(2012, 5, 1, 12, 30));
  QCOMPARE(middle.Lines, size_t(2));
  QCOMPARE(middle.MeanCpm, 25.0);
  QVERIFY(std::fabs(middle.StdDevCpm - std::sqrt(50.0)) < 1e-9);
  QCOMPARE(middle.TotalCounts, 500.0);
  QVERIFY(std::fabs(middle.AccumulatedDose - 0.5 / 6.0) < 1e-12);

  // Ranges that meet at a line's time share no line: their lines, counts and
  // doses add up to those of their union.
  const double edges[] = {At(2012, 5, 1, 0, 0), At(2012, 5, 1, 12, 10), At(2012, 5, 1, 12, 20),
                          At(2012, 5, 1, 12, 40), At(2012, 5, 2, 0, 0)};
  size_t lines = 0;
  double counts = 0, dose = 0;
  for (size_t i = 0; i + 1 < std::size(edges); ++i) {
    const THistoryStats part = store.Stats(edges[i], edges[i + 1]);
    lines += part.Lines;
    counts += part.TotalCounts;
    dose += part.AccumulatedDose;
  }
  QCOMPARE(lines, all.Lines);
  QCOMPARE(counts, all.TotalCounts);
  QVERIFY(std::fabs(dose - all.AccumulatedDose) < 1e-12);
  QCOMPARE(store.Stats(At(2012, 5, 1, 12, 10), At(2012, 5, 1, 12, 20)).MeanCpm, 20.0);

  const THistoryStats one = store.Stats(At(2012, 5, 1, 12, 35), At(2012, 5, 1, 12, 45));
  QCOMPARE(one.Lines, size_t(1));
  QCOMPARE(one.StdDevCpm, 0.0);
  QCOMPARE(store.Stats(At(2012, 5, 1, 12, 41), At(2012, 5, 1, 13, 0)).Lines, size_t(0));
  // The last line's time starts the range after it: nothing there.
  QCOMPARE(store.Stats(At(2012, 5, 1, 12, 40), At(2012, 5, 1, 13, 0)).Lines, size_t(0));
}

// Lines of two files, one of them a device log, interleaved in time: the
// export holds exactly the lines of the range, byte for byte, in time order
// (the line at its start left out, the one at its end taken in).
void TestHistory::exportWritesExactlyTheRange() {
  QTemporaryDir tmp;
  THistoryStore store;
  store.AddFile(FileOf(tmp.filePath("20240501-0000.csv"),
                       "2024/05/01,00:05,0,20,30,60,20,0,0.01,0.200\r\n"
                       ",00:15,20,30,,,30,,,0.300\r\n"
                       ",00:25,50,40,,,40,,,0.400"));
  store.AddFile(FileOf(tmp.filePath("20240501.csv"),
                       "2024/05/01,00:00,0,2024/05/01,00:10,100,,,10.0,0,0.01,0.100\r\n"
                       ",00:10,100,2024/05/01,00:20,200,,,20.0,,,0.200\r\n"
                       ",00:20,300,2024/05/01,00:30,300,,,30.0,,,0.300\r\n"));
  const QString out = tmp.filePath("out.csv");
  store.Export(At(2024, 5, 1, 0, 5), At(2024, 5, 1, 0, 25), Std(out));
  QCOMPARE(ReadAll(out),
           QByteArray("2024/05/01,00:00,0,2024/05/01,00:10,100,,,10.0,0,0.01,0.100\r\n"
                      ",00:15,20,30,,,30,,,0.300\r\n"
                      ",00:10,100,2024/05/01,00:20,200,,,20.0,,,0.200\r\n"
                      ",00:25,50,40,,,40,,,0.400\r\n"));
  // An empty range writes an empty file; an unwritable path is an error.
  store.Export(At(2024, 6, 1, 0, 0), At(2024, 6, 2, 0, 0), Std(out));
  QCOMPARE(ReadAll(out), QByteArray());
  QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                           store.Export(0, 1e12, Std(tmp.filePath("no/such/dir/out.csv"))));
}

void TestHistory::gaps() {
  QTemporaryDir tmp;
  // One-minute lines; after 12:03 the program was off until 12:06 (three
  // periods: no gap), after 12:06 until 12:10 (four: a gap).
  THistoryStore store;
  store.AddFile(FileOf(tmp.filePath("20240501.csv"),
                       "2024/05/01,12:01,0,2024/05/01,12:02,20,,,20.0,0,0.01,0.200\r\n"
                       "2024/05/01,12:02,20,2024/05/01,12:03,20,,,20.0,0,0.01,0.200\r\n"
                       "2024/05/01,12:05,40,2024/05/01,12:06,20,,,20.0,0,0.01,0.200\r\n"
                       "2024/05/01,12:09,60,2024/05/01,12:10,20,,,20.0,0,0.01,0.200\r\n"
                       "2024/05/01,12:10,80,2024/05/01,12:11,20,,,20.0,0,0.01,0.200\r\n"));
  QVERIFY(!store.GapBefore(0));
  QVERIFY(!store.GapBefore(1));
  QVERIFY(!store.GapBefore(2));
  QVERIFY(store.GapBefore(3));
  QVERIFY(!store.GapBefore(4));
  // A ten-minute logger: 30 minutes apart is still no gap.
  THistoryStore slow;
  slow.AddFile(FileOf(tmp.filePath("20240502.csv"),
                      "2024/05/02,12:00,0,2024/05/02,12:10,200,,,20.0,0,0.01,0.200\r\n"
                      "2024/05/02,12:30,0,2024/05/02,12:40,200,,,20.0,0,0.01,0.200\r\n"
                      "2024/05/02,13:20,0,2024/05/02,13:30,200,,,20.0,0,0.01,0.200\r\n"));
  QVERIFY(!slow.GapBefore(1));
  QVERIFY(slow.GapBefore(2));
}

// A month of minutes thinned to 200 columns: few points, the one spike
// still there, and the gap drawn as a break.
void TestHistory::decimateKeepsExtremesAndGaps() {
  QTemporaryDir tmp;
  THistoryFixture fx;
  fx.Folder = Std(tmp.path());
  fx.Counts = [](long long m) { return m == 20000 ? 5000.0 : (m == 30000 ? 0.0 : 20.0); };
  const long long lines = fx.Write(2024, 1, 1, 30);
  THistoryStore store;
  for (const std::string &p : DailyFiles(fx.Folder)) {
    if (p.find("20240115") != std::string::npos)
      continue; // a day without lines
    store.AddFile(ReadHistoryFile(p, 0));
  }
  QVERIFY(store.Points().size() < size_t(lines));
  const double t0 = store.FirstTime(), t1 = store.LastTime();
  const THistoryTrace s = store.Decimate(t0, t1, 200);
  QVERIFY(s.Keys.size() <= 2 * 200 + 4);
  QCOMPARE(s.Keys.size(), s.Cpm.size());
  QCOMPARE(*std::max_element(s.Cpm.begin(), s.Cpm.end(),
                             [](double a, double b) { return std::isnan(a) || a < b; }),
           5000.0);
  QVERIFY(std::find(s.Cpm.begin(), s.Cpm.end(), 0.0) != s.Cpm.end());
  QCOMPARE(std::count_if(s.Cpm.begin(), s.Cpm.end(), [](double v) { return std::isnan(v); }), 1L);
  QVERIFY(std::is_sorted(s.Keys.begin(), s.Keys.end()));
  // The dose follows the same line: 5000 cpm x 0.0057.
  QCOMPARE(*std::max_element(s.Dose.begin(), s.Dose.end(),
                             [](double a, double b) { return std::isnan(a) || a < b; }),
           28.5);
  // Zoomed in to an hour, every line is drawn as it is.
  const THistoryTrace hour = store.Decimate(t0 + 86400, t0 + 86400 + 3600, 800);
  QCOMPARE(hour.Keys.size(), size_t(60 + 2));
}

// Three days of minutes written with a running count, the middle day's
// file gone: the gap holds exactly that day's counts. When the count went
// backwards (the counter was reset) or a line carries no start count, the
// gap's counts are not known.
void TestHistory::gapTellsTheCountsRegisteredDuringIt() {
  QTemporaryDir tmp;
  THistoryFixture fx;
  fx.Folder = Std(tmp.path());
  fx.Write(2024, 5, 1, 3);
  QVERIFY(QFile::remove(tmp.filePath("20240502.csv")));
  THistoryStore store;
  for (const std::string &p : DailyFiles(fx.Folder))
    store.AddFile(ReadHistoryFile(p, 0));
  double away = 0;
  for (long long m = 1440; m < 2880; ++m)
    away += fx.Counts(m);
  const std::optional<THistoryGap> gap = store.GapAt(At(2024, 5, 2, 12, 0));
  QVERIFY(gap);
  QCOMPARE(gap->From, At(2024, 5, 2, 0, 0));
  QCOMPARE(gap->To, At(2024, 5, 3, 0, 0));
  QVERIFY(gap->Counts);
  QCOMPARE(*gap->Counts, away);
  // Inside a line's own period, or between lines without a gap: none.
  QVERIFY(!store.GapAt(At(2024, 5, 3, 0, 0) + 30));
  QVERIFY(!store.GapAt(At(2024, 5, 1, 12, 0) + 30));
  QVERIFY(!store.GapAt(At(2024, 4, 30, 0, 0)));

  const struct {
    const char *Name;
    QByteArray After; // the line after a gap following 12:01 (start count 100, 20 counts)
    bool Known;
    double Counts;
  } cases[] = {
      {"count kept", "2024/05/01,13:00,500,2024/05/01,13:01,20,,,20.0,0,0.01,0.200", true, 380},
      {"no counts between", ",13:00,120,2024/05/01,13:01,20,,,20.0,,,0.200", true, 0},
      {"counter reset", "2024/05/01,13:00,0,2024/05/01,13:01,20,,,20.0,0,0.01,0.200", false, 0},
      {"device record", "2024/05/01,13:01,0,20,30,60,20,0,0.01,0.200", false, 0},
  };
  for (const auto &c : cases) {
    THistoryStore s;
    s.AddFile(FileOf(tmp.filePath("20240501.csv"),
                     "2024/05/01,12:00,100,2024/05/01,12:01,20,,,20.0,0,0.01,0.200\r\n" + c.After +
                         "\r\n"));
    const std::optional<THistoryGap> g = s.GapAt(At(2024, 5, 1, 12, 30));
    QVERIFY2(g, c.Name);
    QVERIFY2(g->Counts.has_value() == c.Known, c.Name);
    if (c.Known)
      QVERIFY2(*g->Counts == c.Counts, c.Name);
  }
}

namespace {
// A month of one-minute lines from 1 January 2024: 20 cpm, 40 cpm from the
// 10th, a spike of 5000 on the 20th at noon, and the 25th missing.
THistoryStore StepSpikeGap(const QTemporaryDir &tmp) {
  THistoryFixture fx;
  fx.Folder = Std(tmp.path());
  fx.Counts = [](long long m) {
    if (m == 19 * 1440 + 720)
      return 5000.0;
    return m < 9 * 1440 ? 20.0 : 40.0;
  };
  fx.Write(2024, 1, 1, 30);
  THistoryStore store;
  for (const std::string &p : DailyFiles(fx.Folder))
    if (p.find("20240125") == std::string::npos)
      store.AddFile(ReadHistoryFile(p, 0));
  return store;
}

double ValueAt(const std::vector<double> &keys, const std::vector<double> &values, double t) {
  const auto it = std::lower_bound(keys.begin(), keys.end(), t);
  return it == keys.end() ? NAN : values[static_cast<size_t>(it - keys.begin())];
}
} // namespace

// Thinned to 300 columns: the level of each column is its mean, the spike
// stays in the band, the gap is a break.
void TestHistory::columnsKeepTheSpikeAndTheLevel() {
  QTemporaryDir tmp;
  const THistoryStore store = StepSpikeGap(tmp);
  const double t0 = store.FirstTime(), t1 = store.LastTime();
  const THistoryColumns c = store.Columns(t0, t1, 300);
  QVERIFY(c.Keys.size() <= 300 + 4);
  QVERIFY(std::is_sorted(c.Keys.begin(), c.Keys.end()));
  QCOMPARE(std::count_if(c.Mean.begin(), c.Mean.end(), [](double v) { return std::isnan(v); }), 1L);
  QCOMPARE(ValueAt(c.Keys, c.Mean, At(2024, 1, 5, 0, 0)), 20.0);
  QCOMPARE(ValueAt(c.Keys, c.Min, At(2024, 1, 5, 0, 0)), 20.0);
  QCOMPARE(ValueAt(c.Keys, c.Max, At(2024, 1, 5, 0, 0)), 20.0);
  QCOMPARE(ValueAt(c.Keys, c.Mean, At(2024, 1, 15, 0, 0)), 40.0);
  // The spike's column: its greatest is the spike, its mean the level plus
  // the spike's share, its least the level.
  const double spike = At(2024, 1, 20, 12, 1);
  size_t k = 0;
  while (k + 1 < c.Keys.size() && !(c.Max[k] == 5000.0))
    ++k;
  QCOMPARE(c.Max[k], 5000.0);
  QVERIFY(std::fabs(c.Keys[k] - spike) < (t1 - t0) / 300);
  QCOMPARE(c.Min[k], 40.0);
  // A column holds more than a hundred lines (a month over 300 columns).
  QVERIFY(c.Mean[k] > 40.0 && c.Mean[k] < 40.0 + 5000.0 / 100);
}

// Moving averages on the same month: exact level away from the step,
// halfway at the step, the spike spread over its window, no value bridging
// the gap, and the counting error of each window.
void TestHistory::movingAverage() {
  QTemporaryDir tmp;
  const THistoryStore store = StepSpikeGap(tmp);
  const double hour = 3600;
  // Zoomed in to a few hours: a value per line.
  const double step = At(2024, 1, 10, 0, 0);
  const THistorySmooth m = store.MovingAverage(step - 3 * hour, step + 3 * hour, hour, 2000);
  QCOMPARE(ValueAt(m.Keys, m.Mean, step - 2 * hour), 20.0);
  QCOMPARE(ValueAt(m.Keys, m.Mean, step + 2 * hour), 40.0);
  // The window of the line ending at the step, (23:30, 00:30] by the range
  // rule, holds 30 lines of 20 and 30 of 40: an hour.
  QCOMPARE(ValueAt(m.Keys, m.Mean, step), (30 * 20.0 + 30 * 40.0) / 60);
  // 60 lines of 20 counts: sqrt(1200) / 60.
  QVERIFY(std::fabs(ValueAt(m.Keys, m.Sigma, step - 2 * hour) - std::sqrt(1200.0) / 60) < 1e-12);
  QVERIFY(std::is_sorted(m.Keys.begin(), m.Keys.end()));

  const double spike = At(2024, 1, 20, 12, 1);
  const THistorySmooth s = store.MovingAverage(spike - 3 * hour, spike + 3 * hour, hour, 2000);
  QVERIFY(std::fabs(ValueAt(s.Keys, s.Mean, spike) - (59 * 40.0 + 5000.0) / 60) < 1e-9);
  QCOMPARE(ValueAt(s.Keys, s.Mean, spike + 2 * hour), 40.0);

  // A gap shorter than the window: one day at 20 cpm until noon and 40
  // cpm from 14:00, the lines between taken out; a day's width takes
  // neither side into the other.
  THistoryFixture fx;
  QTemporaryDir day;
  fx.Folder = Std(day.path());
  fx.Counts = [](long long m) { return m < 720 ? 20.0 : 40.0; };
  fx.Write(2024, 3, 1, 1);
  const QString file = day.filePath("20240301.csv");
  QByteArray kept;
  for (const QByteArray &line : ReadAll(file).split('\n')) {
    const QByteArray hour = line.split(',').value(4).left(2);
    if (hour != "12" && hour != "13")
      kept += line + '\n';
  }
  THistoryStore gapped;
  gapped.AddFile(FileOf(file, kept));
  const double noon = At(2024, 3, 1, 11, 59), two = At(2024, 3, 1, 14, 0);
  QVERIFY(gapped.GapAt(noon + 3600));
  const THistorySmooth g = gapped.MovingAverage(noon - 3 * hour, two + 3 * hour, 86400, 2000);
  QCOMPARE(std::count_if(g.Mean.begin(), g.Mean.end(), [](double v) { return std::isnan(v); }), 1L);
  QCOMPARE(ValueAt(g.Keys, g.Mean, noon), 20.0);
  QCOMPARE(ValueAt(g.Keys, g.Mean, two), 40.0);
  // The first window after the gap holds the lines from 14:00 to the end
  // of the day: 601 lines of 40.
  QVERIFY(std::fabs(ValueAt(g.Keys, g.Sigma, two) - std::sqrt(601 * 40.0) / 601) < 1e-12);

  // The whole month thinned to 300 columns with a day's width: at most a
  // value per column, the step still from 20 to 40.
  const THistorySmooth d = store.MovingAverage(store.FirstTime(), store.LastTime(), 86400, 300);
  QVERIFY(d.Keys.size() <= 300 + 4);
  QCOMPARE(ValueAt(d.Keys, d.Mean, At(2024, 1, 4, 0, 0)), 20.0);
  QCOMPARE(ValueAt(d.Keys, d.Mean, At(2024, 1, 15, 0, 0)), 40.0);
}

void TestHistory::loaderReadsInOrder() {
  QTemporaryDir tmp;
  THistoryFixture fx;
  fx.Folder = Std(tmp.path());
  fx.Write(2024, 5, 1, 3);
  std::vector<std::string> paths = DailyFiles(fx.Folder);
  paths.push_back(Std(tmp.filePath("missing.csv")));
  THistoryLoader loader;
  std::vector<THistoryFile> got;
  size_t lastDone = 0, batches = 0;
  loader.OnProgress = [&](size_t done, size_t total) {
    QVERIFY(done >= lastDone && done <= total);
    lastDone = done;
  };
  loader.OnLoaded = [&](std::vector<THistoryFile> files) {
    ++batches;
    for (auto &f : files)
      got.push_back(std::move(f));
  };
  loader.Load(paths);
  loader.Load({});
  QVERIFY(loader.Busy());
  QTRY_VERIFY_WITH_TIMEOUT(!loader.Busy(), 60000);
  QCOMPARE(batches, size_t(2));
  QCOMPARE(got.size(), paths.size());
  QCOMPARE(lastDone, paths.size());
  for (size_t i = 0; i < paths.size(); ++i)
    QCOMPARE(got[i].Path, paths[i]);
  QVERIFY(got.back().Failed);
  QCOMPARE(got[0].Points.size() + got[1].Points.size() + got[2].Points.size(), size_t(3 * 1440));
}

// The logger's own writer appends a line to today's file; the watcher reads
// just that line.
void TestHistory::watcherPicksUpAppendedLine() {
  QTemporaryDir tmp;
  THistoryFixture fx;
  fx.Folder = Std(tmp.path());
  fx.Write(2024, 5, 1, 2);
  THistoryStore store;
  for (const std::string &p : DailyFiles(fx.Folder))
    store.AddFile(ReadHistoryFile(p, 0));
  const size_t before = store.Points().size();
  size_t reported = 0;
  THistoryWatcher watcher(store, fx.Folder);
  watcher.OnChanged = [&](size_t n) { reported += n; };
  watcher.Start();
  QCOMPARE(store.Points().size(), before);

  const std::string today = Std(tmp.filePath("20240502.csv"));
  const std::string line = ",00:00,99999,2024/05/03,00:01,42,,,42.0,,,0.239";
  TLogBacklog backlog;
  QVERIFY(backlog.Append(today, line));
  QTRY_COMPARE_WITH_TIMEOUT(store.Points().size(), before + 1, 30000);
  QCOMPARE(reported, size_t(1));
  QCOMPARE(std::string(store.LineText(store.Points().back())), line);
  QCOMPARE(store.Points().back().Cpm, 42.0);
  // The file was not read again: one file, its bytes grown by one line.
  QCOMPARE(store.Files().size(), size_t(2));
}

void TestHistory::watcherPicksUpNewDayAndReplacedFile() {
  QTemporaryDir tmp;
  THistoryFixture fx;
  fx.Folder = Std(tmp.path());
  fx.Write(2024, 5, 1, 1);
  THistoryStore store;
  for (const std::string &p : DailyFiles(fx.Folder))
    store.AddFile(ReadHistoryFile(p, 0));
  const size_t before = store.Points().size();
  THistoryWatcher watcher(store, fx.Folder);
  watcher.Start();

  // A new day's file appears.
  TLogBacklog backlog;
  const std::string next = Std(tmp.filePath("20240502.csv"));
  QVERIFY(backlog.Append(next, "2024/05/02,00:00,1,2024/05/02,00:01,20,,,20.0,0,0.0057,0.114"));
  QTRY_COMPARE_WITH_TIMEOUT(store.Points().size(), before + 1, 30000);
  QVERIFY(backlog.Append(next, ",00:01,21,2024/05/02,00:02,21,,,21.0,,,0.120"));
  QTRY_COMPARE_WITH_TIMEOUT(store.Points().size(), before + 2, 30000);

  // The file deleted and written anew (shorter): its new line is read, the
  // lines read before stay, and exports still give their own text.
  QVERIFY(QFile::remove(QString::fromStdString(next)));
  QVERIFY(backlog.Append(next, "2024/05/02,00:05,9,2024/05/02,00:06,5,,,5.0,0,0.0057,0.029"));
  QTRY_COMPARE_WITH_TIMEOUT(store.Points().size(), before + 3, 30000);
  QCOMPARE(std::string(store.LineText(store.Points()[before])),
           std::string("2024/05/02,00:00,1,2024/05/02,00:01,20,,,20.0,0,0.0057,0.114"));
  QCOMPARE(std::string(store.LineText(store.Points().back())),
           std::string("2024/05/02,00:05,9,2024/05/02,00:06,5,,,5.0,0,0.0057,0.029"));
}

void TestHistory::viewHistoryBackAndForward() {
  const TViewRange a{0, 10}, b{1, 11}, c{2, 12}, d{5, 6}, e{7, 8};
  TViewHistory h;
  h.Reset(a);
  QVERIFY(!h.Back());
  // A gesture's moves make one step: back goes to where it began.
  h.Moved(b);
  h.Moved(c);
  QVERIFY(h.Pending());
  QVERIFY(h.CanGoBack());
  h.Settle();
  QVERIFY(!h.Pending());
  QCOMPARE(h.Back(), std::optional(a));
  QVERIFY(!h.Back());
  QCOMPARE(h.Forward(), std::optional(c));
  QVERIFY(!h.Forward());
  QCOMPARE(h.Back(), std::optional(a));
  // A new step drops the forward views.
  h.Moved(d);
  QVERIFY(!h.CanGoForward());
  QVERIFY(!h.Forward()); // settles the step first
  QCOMPARE(h.Shown(), d);
  QCOMPARE(h.Back(), std::optional(a));
  QCOMPARE(h.Forward(), std::optional(d));
  // A gesture that ends where it began is no step.
  h.Moved(e);
  h.Moved(d);
  h.Settle();
  QCOMPARE(h.Back(), std::optional(a));
  QVERIFY(!h.Back());
  // A view moved without the user (new lines followed) is no step, and a
  // step under way goes on from it; back before settling settles it.
  h.Replaced(b);
  QVERIFY(!h.Back());
  h.Moved(e);
  h.Replaced(c);
  QCOMPARE(h.Back(), std::optional(b));
  QCOMPARE(h.Forward(), std::optional(c));
  h.Reset(e);
  QVERIFY(!h.Back() && !h.Forward());
}

// A day of the PC's lines (20 to 32 cpm) and a second file over the same
// day at 100 cpm: hidden, its lines leave every answer and come back;
// removed, they are gone and the file may be added again.
void TestHistory::hiddenAndRemovedFiles() {
  QTemporaryDir pcDir, deviceDir;
  THistoryFixture pc, device;
  pc.Folder = Std(pcDir.path());
  device.Folder = Std(deviceDir.path());
  device.Counts = [](long long) { return 100.0; };
  QCOMPARE(pc.Write(2024, 5, 1, 1), 1440LL);
  QCOMPARE(device.Write(2024, 5, 1, 1), 1440LL);
  const std::string pcFile = DailyFiles(pc.Folder).at(0);
  const std::string deviceFile = DailyFiles(device.Folder).at(0);
  THistoryStore pcOnly;
  pcOnly.AddFile(ReadHistoryFile(pcFile, 0));
  THistoryStore store;
  const uint32_t a = store.AddFile(ReadHistoryFile(pcFile, 0));
  const uint32_t b = store.AddFile(ReadHistoryFile(deviceFile, 0));
  const double t0 = At(2024, 5, 1, 0, 0), t1 = At(2024, 5, 2, 0, 0);
  QCOMPARE(store.Stats(t0, t1).Lines, size_t(2880));
  QCOMPARE(store.Stats(t0, t1).MaxCpm, 100.0);

  // Each file's own columns are those of a store holding it alone.
  const THistoryColumns own = store.ColumnsOf(t0, t1, 300, {1, 0});
  const THistoryColumns alone = pcOnly.Columns(t0, t1, 300);
  QCOMPARE(own.Keys.size(), alone.Keys.size());
  for (size_t i = 0; i < own.Keys.size(); ++i) {
    QVERIFY(std::fabs(own.Keys[i] - alone.Keys[i]) < 1e-6);
    QVERIFY(std::fabs(own.Mean[i] - alone.Mean[i]) < 1e-9);
    QCOMPARE(own.Max[i], alone.Max[i]);
  }
  const THistoryColumns other = store.ColumnsOf(t0, t1, 300, {0, 1});
  QVERIFY(std::all_of(other.Mean.begin(), other.Mean.end(), [](double v) { return v == 100.0; }));

  store.SetHidden(b, true);
  auto sameAsPcOnly = [&] {
    const THistoryStats s = store.Stats(t0, t1), e = pcOnly.Stats(t0, t1);
    QCOMPARE(s.Lines, e.Lines);
    QCOMPARE(s.MaxCpm, e.MaxCpm);
    QCOMPARE(s.TotalCounts, e.TotalCounts);
    QCOMPARE(store.Points().size(), pcOnly.Points().size());
    QCOMPARE(store.Columns(t0, t1, 300).Max, pcOnly.Columns(t0, t1, 300).Max);
    QCOMPARE(store.MovingAverage(t0, t1, 3600, 300).Mean,
             pcOnly.MovingAverage(t0, t1, 3600, 300).Mean);
    const QString path = pcDir.filePath("export.csv");
    store.Export(t0, t1, Std(path));
    QCOMPARE(ReadAll(path).count('\n'), 1440);
  };
  sameAsPcOnly();
  // A line appended to the hidden file stays hidden until it is shown.
  QFile f(QString::fromStdString(deviceFile));
  QVERIFY(f.open(QIODevice::Append));
  f.write("2024/05/02,00:00,9,2024/05/02,00:01,100,,,100.0,0,0.57,0.950\r\n");
  f.close();
  QCOMPARE(store.ReadAppended(b), size_t(1));
  sameAsPcOnly();
  store.SetHidden(b, false);
  QCOMPARE(store.Stats(t0, At(2024, 5, 2, 0, 1)).Lines, size_t(2881));
  QVERIFY(std::is_sorted(
      store.Points().begin(), store.Points().end(),
      [](const THistoryPoint &x, const THistoryPoint &y) { return x.Time < y.Time; }));
  QCOMPARE(store.Stats(t0, t1).MaxCpm, 100.0);

  store.RemoveFile(b);
  sameAsPcOnly();
  QVERIFY(!store.FindFile(deviceFile));
  QVERIFY(store.FindFile(pcFile));
  store.SetHidden(b, false); // nothing comes back
  sameAsPcOnly();
  QCOMPARE(store.AddFiles({ReadHistoryFile(deviceFile, 0)}), size_t(1));
  QCOMPARE(store.Stats(t0, t1).Lines, size_t(2880));
  (void)a;
}

// Two counters' folders over the same day, about 26 and 100 cpm, a device
// log and a second folder of the same name: each folder's daily files are
// one series, any other file one of its own; each series answers with its
// own figures, and the export of several names each line's series.
void TestHistory::seriesKeepTheirOwnFigures() {
  QTemporaryDir tmp;
  QVERIFY(QDir(tmp.path()).mkpath("a/kitchen") && QDir(tmp.path()).mkpath("b/kitchen") &&
          QDir(tmp.path()).mkpath("garden, west"));
  THistoryFixture kitchen, other, garden;
  kitchen.Folder = Std(tmp.filePath("a/kitchen"));
  other.Folder = Std(tmp.filePath("b/kitchen"));
  garden.Folder = Std(tmp.filePath("garden, west"));
  garden.Counts = [](long long) { return 100.0; };
  QCOMPARE(kitchen.Write(2024, 5, 1, 2), 2880LL);
  QCOMPARE(garden.Write(2024, 5, 1, 1), 1440LL);
  other.Write(2024, 5, 1, 1);
  const QString device = tmp.filePath("device.csv");
  WriteBytes(device, "2024/05/01,12:05,0,20,30,60,20,0,0.01,0.200\r\n");

  THistorySet set;
  QCOMPARE(set.FolderSeries(kitchen.Folder, true), size_t(0));
  std::vector<std::string> paths = DailyFiles(kitchen.Folder);
  for (const std::string &p : DailyFiles(garden.Folder))
    paths.push_back(p);
  paths.push_back(Std(device));
  for (const std::string &p : DailyFiles(other.Folder))
    paths.push_back(p);
  QCOMPARE(set.AddFiles(ReadHistoryFiles(paths, nullptr)), size_t(2880 + 1440 + 1 + 1440));
  QCOMPARE(set.Size(), size_t(4));
  QCOMPARE(set[0].Name, std::string("kitchen/"));
  QVERIFY(set[0].Followed && set[0].Daily);
  QCOMPARE(set[1].Name, std::string("garden, west/"));
  QCOMPARE(set[2].Name, std::string("device.csv"));
  QVERIFY(!set[2].Daily);
  QCOMPARE(set[3].Name, std::string("b/kitchen/")); // told apart from the first
  QCOMPARE(set[0].Store.Points().size(), size_t(2880));
  QCOMPARE(set[1].Store.Points().size(), size_t(1440));
  // A file already read is not read twice, into whichever series.
  QCOMPARE(set.AddFiles(ReadHistoryFiles({DailyFiles(kitchen.Folder)[0]}, nullptr)), size_t(0));
  QVERIFY(set.Contains(Std(device)));

  const double t0 = At(2024, 5, 1, 0, 0), t1 = At(2024, 5, 2, 0, 0);
  const THistoryStats a = set[0].Store.Stats(t0, t1), g = set[1].Store.Stats(t0, t1);
  QCOMPARE(a.Lines, size_t(1440));
  QVERIFY(a.MaxCpm < 40);
  QCOMPARE(g.MeanCpm, 100.0);
  QCOMPARE(g.TotalCounts, 144000.0);
  QVERIFY(std::fabs(g.AccumulatedDose - 0.570 * 24) < 1e-9);
  // The figures as the status line and --summary write them.
  const THistoryFigures f = FormatFigures(g);
  QCOMPARE(f.Lines, std::string("1440"));
  QCOMPARE(f.Counts, std::string("144000"));
  QCOMPARE(f.MeanCpm, std::string("100.0"));
  QCOMPARE(f.StdErrCpm, std::string("0.3"));
  QCOMPARE(f.MinCpm, std::string("100.0"));
  QCOMPARE(f.MaxTime, std::string("2024/05/01 00:01"));
  QCOMPARE(f.MeanDose, std::string("0.570"));
  QCOMPARE(f.Dose, std::string("13.680"));
  QCOMPARE(FormatFigures(set[2].Store.Stats(t0, t1)).StdDevCpm, std::string()); // one line
  QCOMPARE(FormatFigures(set[2].Store.Stats(t0, t1)).StdErrCpm, std::string("4.5"));

  // Over the shown series: the extent, and an export that names each line's
  // series (quoted where the name needs it) in time order.
  set.SetShown(3, false);
  set.SetShown(2, false);
  QCOMPARE(set.Shown(), (std::vector<size_t>{0, 1}));
  QCOMPARE(set.Lines(), size_t(2880 + 1440));
  QCOMPARE(set.FirstStart(), At(2024, 5, 1, 0, 0));
  QCOMPARE(set.LastTime(), At(2024, 5, 3, 0, 0));
  const QString out = tmp.filePath("out.csv");
  set.Export(At(2024, 5, 1, 11, 58), At(2024, 5, 1, 12, 0), Std(out));
  const QList<QByteArray> lines = ReadAll(out).split('\n');
  QCOMPARE(lines.size(), 4 + 1);
  QVERIFY(lines[0].startsWith("kitchen/,,11:58,"));
  QVERIFY(lines[1].startsWith("\"garden, west/\",,11:58,"));
  QVERIFY(lines[1].contains(",100,"));
  QVERIFY(lines[2].startsWith("kitchen/,,11:59,"));
  QVERIFY(lines[3].startsWith("\"garden, west/\",,11:59,"));
  // One shown: its lines as they are.
  set.SetShown(1, false);
  set.Export(At(2024, 5, 1, 11, 58), At(2024, 5, 1, 12, 0), Std(out));
  QVERIFY(ReadAll(out).startsWith(",11:58,"));
  QCOMPARE(ReadAll(out).count('\n'), 2);
  // The followed folder stays; another series goes, and may come back.
  QVERIFY(!set.Remove(0));
  QVERIFY(set.Remove(2));
  QVERIFY(!set.Contains(Std(device)));
  QCOMPARE(set.AddFiles(ReadHistoryFiles({Std(device)}, nullptr)), size_t(1));
  QCOMPARE(set.Size(), size_t(5));
  QCOMPARE(set[4].Name, std::string("device.csv"));
}

// The coefficient the lines of a range were logged with: from its full
// lines, and for its first short lines from the full line above them.
void TestHistory::coefficientsOfTheRange() {
  QCOMPARE(LineCoefficient("2024/05/01,00:00,0,2024/05/01,00:10,100,,,10.0,0,0.0057,0.057"),
           std::optional<double>(0.0057));
  QCOMPARE(LineCoefficient(",00:10,100,2024/05/01,00:20,200,,,20.0,,,0.114"), std::nullopt);
  QCOMPARE(LineCoefficient("2024/05/01,00:05,0,20,30,60,20,0,0.01,0.200"),
           std::optional<double>(0.01));
  QCOMPARE(LineCoefficient(",00:15,20,30,,,30,,,0.300"), std::nullopt);
  QTemporaryDir tmp;
  THistoryStore store;
  store.AddFile(FileOf(tmp.filePath("20240501.csv"),
                       "2024/05/01,00:00,0,2024/05/01,00:10,100,,,10.0,0,0.0057,0.057\r\n"
                       ",00:10,100,2024/05/01,00:20,200,,,20.0,,,0.114\r\n"
                       ",00:20,300,2024/05/01,00:30,300,,,30.0,,,0.171\r\n"
                       "2024/05/01,00:30,600,2024/05/01,00:40,400,,,40.0,0,0.0060,0.240\r\n"));
  QCOMPARE(store.Coefficients(At(2024, 5, 1, 0, 10), At(2024, 5, 1, 0, 30)),
           (std::vector<double>{0.0057}));
  QCOMPARE(store.Coefficients(At(2024, 5, 1, 0, 20), At(2024, 5, 1, 0, 40)),
           (std::vector<double>{0.0057, 0.0060}));
  QCOMPARE(store.Coefficients(At(2024, 5, 1, 0, 30), At(2024, 5, 1, 0, 40)),
           (std::vector<double>{0.0060}));
  QVERIFY(store.Coefficients(At(2024, 5, 2, 0, 0), At(2024, 5, 3, 0, 0)).empty());
}

void TestHistory::typedRange_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("result");
  QTest::addColumn<double>("t0");
  QTest::addColumn<double>("t1");
  const int ok = TTypedRange::Ok, bad = TTypedRange::Unreadable, reversed = TTypedRange::Reversed;
  QTest::newRow("as shown") << "2024/05/01 06:00 – 2024/05/02 18:30" << ok << At(2024, 5, 1, 6, 0)
                            << At(2024, 5, 2, 18, 30);
  QTest::newRow("dates alone: whole days")
      << "2024/4/28-2024/4/28" << ok << At(2024, 4, 28, 0, 0) << At(2024, 4, 29, 0, 0);
  QTest::newRow("tilde, spaces") << "  2024/02/29 23:59 〜 2024/03/01 0:01 " << ok
                                 << At(2024, 2, 29, 23, 59) << At(2024, 3, 1, 0, 1);
  QTest::newRow("ascii tilde") << "2024/05/01~2024/05/01 12:00" << ok << At(2024, 5, 1, 0, 0)
                               << At(2024, 5, 1, 12, 0);
  QTest::newRow("reversed") << "2024/05/02 – 2024/05/01 12:00" << reversed << 0.0 << 0.0;
  QTest::newRow("empty span") << "2024/05/01 12:00 – 2024/05/01 12:00" << reversed << 0.0 << 0.0;
  QTest::newRow("no separator") << "2024/05/01 12:00" << bad << 0.0 << 0.0;
  QTest::newRow("no such day") << "2023/02/29 – 2023/03/01" << bad << 0.0 << 0.0;
  QTest::newRow("hour 24") << "2024/05/01 24:00 – 2024/05/02" << bad << 0.0 << 0.0;
  QTest::newRow("minute 60") << "2024/05/01 10:60 – 2024/05/02" << bad << 0.0 << 0.0;
  QTest::newRow("letters") << "yesterday – today" << bad << 0.0 << 0.0;
  QTest::newRow("trailing junk") << "2024/05/01 10:00x – 2024/05/02" << bad << 0.0 << 0.0;
  QTest::newRow("empty") << "" << bad << 0.0 << 0.0;
}

void TestHistory::typedRange() {
  QFETCH(QString, text);
  QFETCH(int, result);
  const TTypedRange got = ParseTypedRange(text.toStdString());
  QCOMPARE(int(got.Result), result);
  if (result == TTypedRange::Ok) {
    QFETCH(double, t0);
    QFETCH(double, t1);
    QCOMPARE(got.Range.T0, t0);
    QCOMPARE(got.Range.T1, t1);
    // What the field shows reads back as itself.
    const TTypedRange again = ParseTypedRange(FormatTypedRange(got.Range));
    QCOMPARE(int(again.Result), int(TTypedRange::Ok));
    QVERIFY(again.Range == got.Range);
  }
}

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
