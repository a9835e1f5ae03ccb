// CSV logging and scheduled commands on real files and real programs.
#include <QtTest>

#include <fstream>

#ifndef Q_OS_WIN
#include "FileSizeLimit.h"
#include "Together.h"
#include <csignal>
#include <sys/wait.h>
#endif

#include "measure/DateTime.h"
#include "measure/Logging.h"
#include "measure/Measure.h"
#include "measure/Schedule.h"
#include "settings/IniFile.h"

namespace {

// Whole seconds, so times built here can be compared exactly with the start times that the logging
// steps store.
TDateTime At(int y, int mo, int d, int h, int mi, int s = 0) {
  return EncodeDateTime(y, mo, d, h, mi, s);
}

// A file that is missing or cannot be opened gives the same result as an empty one, so tests that
// need to know use QFile::exists.
QByteArray ReadAll(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return QByteArray();
  return f.readAll();
}

QStringList Lines(const QString &path) {
  QString text = QString::fromLatin1(ReadAll(path));
  // Text that ends in a line end splits into one empty item too many, and only that one is
  // removed: "a\r\n" gives one line, an extra blank line would still be counted, and a missing
  // file gives an empty list.
  QStringList lines = text.split("\r\n");
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  return lines;
}

// The minute and logging steps of the per-second processing, driven second
// by second from a connect, one count per second.
struct TLogRun {
  // Second holds the last 60 seconds and feeds one sum a minute into Save, whose ring has one slot
  // for each minute of the period.
  TTickData Second, Save;
  TSaveState SaveState = TSaveState::FullLineNext;
  std::string Folder;
  bool Omission = false;
  double BackGround = 0, Coefficient = 0;
  // The running total since the connect, as the counter would report it; LogStep makes it the
  // start count of the next period.
  uint32_t Count = 0;
  TLogBacklog Backlog;
  QStringList Outcomes; // "hh:nn:ss outcome" for every due period

  // Without saving the state begins as Off; otherwise the first line of the run is due as a full
  // one.
  TLogRun(uint32_t saveMinute, bool save, std::string folder, bool omission = false)
      : SaveState(save ? TSaveState::FullLineNext : TSaveState::Off), Folder(std::move(folder)),
        Omission(omission) {
    Second.Reset(60);
    Save.Reset(saveMinute);
  }

  // The order is essential: the second is added first, then at a minute boundary the minute's sum,
  // and LogStep comes last. A period that ends at this very minute would otherwise lack its last
  // sample.
  TLogOutcome Step(TDateTime t, uint32_t delta = 1) {
    // A start time of 0 means that no period has begun. This happens on the first step only, since
    // LogStep moves the start on from there.
    if (Save.StartTime == 0) {
      Save.StartTime = t; // the connect
      Save.FromConnect = true;
    }
    Count += delta;
    TData s{t, double(delta)};
    Second.Add(s);
    if (IsMinuteBoundary(t)) {
      // The same sample is reused with its time, so a minute's sum is stamped with the moment the
      // minute ends.
      s.Value = Second.Sum();
      Save.Add(s);
    }
    TLogOutcome o =
        LogStep(t, Count, Save, BackGround, Coefficient, SaveState, Folder, Omission, Backlog);
    // Steps without a period end leave no trace, so the list shows both when periods ended and
    // how, for example "12:10:00 1" for a written line.
    if (o != TLogOutcome::NotDue)
      Outcomes << QString::fromStdString(FormatDateTime("hh:nn:ss ", t)) + QString::number(int(o));
    return o;
  }

  // Every second from 'from' to 'to', both included.
  void Run(TDateTime from, TDateTime to) {
    // Times are in days, and 1/86400 is not exact in binary. The extra 1e-9, about 86
    // microseconds, keeps a step from landing just below its second, and ClearMilliSeconds removes
    // it again so that no error builds up.
    for (TDateTime t = from; t <= to + 1e-9; t = ClearMilliSeconds(t + 1.0 / 86400 + 1e-9))
      Step(t);
  }
};

} // namespace

// The tests share no fields: each works in its own temporary folder. The current directory and
// PATH belong to the whole process, so a test that changes one puts it back before its checks.
class TestLogging : public QObject {
  Q_OBJECT

private slots:
  void exampleLinesByteForByte();
  void logFileName();
  void periodAlignment_data();
  void periodAlignment();
  void sevenMinutesAroundMidnight();
  void midnightLineGoesToTheDayThatEnds();
  void omissionFullThenShort();
  void omissionOff();
  void saveFalseWritesNothing();
  void folderCreatedOneLevel();
  void folderWithMissingParent();
  void emptyFolderUsesCurrentDirectory();
  void appendsToExistingFile();
  void blockedLineIsHeldAndWrittenLater();
  void heldLineKeepsOrderAcrossFiles();
  void backlogIsBounded();
  void shortWriteLeavesNoHalfLine();
  void twoWritersLoseNoLine();
  void holdingIsReportedOnceEachWay();
  void holdingReasons_data();
  void holdingReasons();
  void heldLinesAtExit();
  void cutPeriod();

  void readSchedules_data();
  void readSchedules();
  void readSchedulesKeyOrder();
  void startDetachedPassesOneArgument();
  void startDetachedByNameAndDocument();
  void startDetachedFailures();
  void bareNameNeverFromCurrentFolder();
  void runSchedules();

private:
  QString WriteScript(const QDir &dir, const QString &name, const QString &out);
};

// The summary of ten minutes from 12:30 to 12:40 and the short line of the
// next ten minutes, through the logging step into the day's file.
void TestLogging::exampleLinesByteForByte() {
  QTemporaryDir tmp;
  QVERIFY(tmp.isValid());
  const std::string folder = tmp.path().toStdString();
  TTickData save;
  // Ten slots for ten minute samples: the ring size is also the length of the period in minutes.
  save.Reset(10);
  save.StartTime = At(2012, 5, 1, 12, 30);
  save.StartCount = 512;
  const double first[10] = {30, 35, 40, 32, 38, 34, 36, 33, 37, 30}; // 345
  // Samples carry the end of their minute, so the period from 12:30 has samples from 12:31 to
  // 12:40.
  for (int i = 0; i < 10; ++i)
    save.Add({At(2012, 5, 1, 12, 31 + i), first[i]});
  const char *full = "2012/05/01,12:30,512,2012/05/01,12:40,345,,,34.5,0.1,0.0057,0.196";
  // Taken before LogStep, which starts the next period in the same object. The rate is 345 / 10 =
  // 34.5 and the dose (34.5 - 0.1) * 0.0057 = 0.196.
  QCOMPARE(QString::fromStdString(MakeSummaryLine(save, 0.1, 0.0057)), QString(full));

  TSaveState state = TSaveState::FullLineNext;
  TLogBacklog backlog;
  // The total passed in is 512 + 345 = 857, and it becomes the start count of the next period
  // below.
  QCOMPARE(LogStep(At(2012, 5, 1, 12, 40), 857, save, 0.1, 0.0057, state, folder, true, backlog),
           TLogOutcome::Written);
  // This state is what makes the next line a short one while omission is on.
  QCOMPARE(state, TSaveState::FullLineWritten);
  QCOMPARE(save.StartTime, At(2012, 5, 1, 12, 40));
  QCOMPARE(save.StartCount, 857.0);

  const double second[10] = {35, 35, 35, 35, 35, 35, 35, 35, 35, 35}; // 350
  for (int i = 0; i < 10; ++i)
    save.Add({At(2012, 5, 1, 12, 41 + i), second[i]});
  QCOMPARE(LogStep(At(2012, 5, 1, 12, 50), 1207, save, 0.1, 0.0057, state, folder, true, backlog),
           TLogOutcome::Written);
  // Only the start date, background and coefficient are left out. The end date stays, and the dose
  // is still worked out with both values: (35 - 0.1) * 0.0057 = 0.199.
  const char *shortLine = ",12:40,857,2012/05/01,12:50,350,,,35.0,,,0.199";
  QCOMPARE(ReadAll(tmp.filePath("20120501.csv")),
           QByteArray(full) + "\r\n" + QByteArray(shortLine) + "\r\n");
}

void TestLogging::logFileName() {
  const TDateTime t = At(2012, 5, 1, 23, 59);
  // An empty folder gives the bare name without a separator; otherwise one is put in even when the
  // folder already ends in one, so a trailing separator appears twice.
  QCOMPARE(QString::fromStdString(LogFileName("", t)), "20120501.csv");
#ifdef Q_OS_WIN
  QCOMPARE(QString::fromStdString(LogFileName("C:\\log", t)), "C:\\log\\20120501.csv");
  QCOMPARE(QString::fromStdString(LogFileName("C:\\log\\", t)), "C:\\log\\\\20120501.csv");
#else
  QCOMPARE(QString::fromStdString(LogFileName("/var/log", t)), "/var/log/20120501.csv");
  QCOMPARE(QString::fromStdString(LogFileName("/var/log/", t)), "/var/log//20120501.csv");
#endif
}

void TestLogging::periodAlignment_data() {
  // Periods end at round clock times, not ten minutes after the connect, so the first one is
  // shorter: from 12:03:30 it has 31 + 6 * 60 = 391 counts.
  QTest::addColumn<QTime>("connect");
  QTest::addColumn<QStringList>("lines");
  // One count per second; the first minute sample holds the seconds from the
  // connect to the first minute boundary, and the first line's rate is over
  // those seconds: 391 counts (the connect's second counted too) in 390 s.
  QTest::newRow("connect at 12:03:30")
      << QTime(12, 3, 30)
      << QStringList{"2012/05/01,12:03,0,2012/05/01,12:10,391,,,60.2,0,0,0.000",
                     "2012/05/01,12:10,391,2012/05/01,12:20,600,,,60.0,0,0,0.000"};
  // Ten samples fill the ring exactly: its write index is back at 0 and the
  // end is still the sample in the last slot.
  QTest::newRow("connect at 12:00:30")
      << QTime(12, 0, 30)
      << QStringList{"2012/05/01,12:00,0,2012/05/01,12:10,571,,,60.1,0,0,0.000",
                     "2012/05/01,12:10,571,2012/05/01,12:20,600,,,60.0,0,0,0.000"};
}

void TestLogging::periodAlignment() {
  QFETCH(QTime, connect);
  QTemporaryDir tmp;
  TLogRun run(10, true, tmp.path().toStdString());
  const QString file = tmp.filePath("20120501.csv");
  // Stops one second before the period ends, to show that nothing is written early. The next Run
  // goes on with the following second, so none is skipped or counted twice.
  run.Run(At(2012, 5, 1, connect.hour(), connect.minute(), connect.second()),
          At(2012, 5, 1, 12, 9, 59));
  QVERIFY(!QFile::exists(file));
  run.Run(At(2012, 5, 1, 12, 10), At(2012, 5, 1, 12, 20, 30));
  QCOMPARE(run.Outcomes, QStringList({"12:10:00 1", "12:20:00 1"}));
  QTEST(Lines(file), "lines");
}

void TestLogging::sevenMinutesAroundMidnight() {
  QTemporaryDir tmp;
  TLogRun run(7, true, tmp.path().toStdString());
  // Seven minutes do not divide a day: 23:55 is minute 1435 = 205 * 7, the next multiple lies
  // beyond midnight, and the day change ends that period early at 00:00. The new day counts from
  // zero again, hence 00:07.
  run.Run(At(2012, 5, 1, 23, 48, 30), At(2012, 5, 2, 0, 7, 30));
  QCOMPARE(run.Outcomes, QStringList({"23:55:00 1", "00:00:00 1", "00:07:00 1"}));
  const QStringList day1 = Lines(tmp.filePath("20120501.csv"));
  QCOMPARE(day1.size(), 2);
  QVERIFY2(day1[0].startsWith("2012/05/01,23:48,0,2012/05/01,23:55,391,"), qPrintable(day1[0]));
  // The last period of the day is five minutes long and holds those five
  // minutes only, none of the period before: its start count plus its counts
  // is the next line's start count, and its rate is over five minutes.
  QVERIFY2(day1[1].startsWith("2012/05/01,23:55,391,2012/05/02,00:00,300,,,60.0,"),
           qPrintable(day1[1]));
  const QStringList day2 = Lines(tmp.filePath("20120502.csv"));
  QCOMPARE(day2.size(), 1);
  // 391 + 300 = 691: the counts of the cut period are in the total exactly once, and 7 * 60 = 420
  // follow.
  QVERIFY2(day2[0].startsWith("2012/05/02,00:00,691,2012/05/02,00:07,420,"), qPrintable(day2[0]));
}

void TestLogging::midnightLineGoesToTheDayThatEnds() {
  QTemporaryDir tmp;
  TLogRun run(10, true, tmp.path().toStdString(), true);
  // The period from 23:50 ends at 00:00 on the first of May but belongs in April's file, so the
  // file is chosen by the start of a period, not by its end.
  run.Run(At(2012, 4, 30, 23, 45), At(2012, 5, 1, 0, 10));
  const QStringList april = Lines(tmp.filePath("20120430.csv"));
  QCOMPARE(april.size(), 2);
  QVERIFY2(april[1].startsWith(",23:50,"), qPrintable(april[1])); // short: second line
  QVERIFY2(april[1].contains(",2012/05/01,00:00,"), qPrintable(april[1]));
  const QStringList may = Lines(tmp.filePath("20120501.csv"));
  QCOMPARE(may.size(), 1);
  QVERIFY2(may[0].startsWith("2012/05/01,00:00,"), qPrintable(may[0])); // full: a new file
}

void TestLogging::omissionFullThenShort() {
  QTemporaryDir tmp;
  TLogRun run(1, true, tmp.path().toStdString(), true);
  const QString file = tmp.filePath("20120501.csv");
  run.Run(At(2012, 5, 1, 10, 0, 30), At(2012, 5, 1, 10, 3));
  QStringList lines = Lines(file);
  QCOMPARE(lines.size(), 3);
  QVERIFY(lines[0].startsWith("2012/05/01,10:00,"));
  // Short lines have the same twelve fields as full ones, some of them empty, so a column keeps
  // its meaning throughout the file.
  QCOMPARE(lines[0].split(',').size(), 12);
  QVERIFY(lines[1].startsWith(",10:01,"));
  QVERIFY(lines[2].startsWith(",10:02,"));
  QCOMPARE(lines[2].split(',').size(), 12);
  QCOMPARE(int(run.SaveState), 2);

  QVERIFY(QFile::remove(file)); // deleted while running
  // Goes on one second after the last step. The state still asks for a short line, but the file is
  // gone, and a new file must not begin with a line that lacks its date.
  run.Run(At(2012, 5, 1, 10, 3, 1), At(2012, 5, 1, 10, 5));
  lines = Lines(file);
  QCOMPARE(lines.size(), 2);
  QVERIFY2(lines[0].startsWith("2012/05/01,10:03,"), qPrintable(lines[0]));
  QVERIFY(lines[1].startsWith(",10:04,"));
}

void TestLogging::omissionOff() {
  QTemporaryDir tmp;
  TLogRun run(1, true, tmp.path().toStdString(), false);
  run.Run(At(2012, 5, 1, 10, 0, 30), At(2012, 5, 1, 10, 3));
  const QStringList lines = Lines(tmp.filePath("20120501.csv"));
  QCOMPARE(lines.size(), 3);
  for (const QString &line : lines)
    QVERIFY2(line.startsWith("2012/05/01,"), qPrintable(line));
  // Without omission the state does not move on to 2, so the next line is full again.
  QCOMPARE(int(run.SaveState), 1);
}

void TestLogging::saveFalseWritesNothing() {
  QTemporaryDir tmp;
  const QString folder = tmp.filePath("logs");
  // The folder does not exist, so creating it would already be a visible trace of writing.
  TLogRun run(1, false, folder.toStdString(), true);
  run.Run(At(2012, 5, 1, 23, 58, 30), At(2012, 5, 2, 0, 1));
  QCOMPARE(run.Outcomes, QStringList({"23:59:00 2", "00:00:00 2", "00:01:00 2"})); // NotWritten
  QVERIFY(!QFileInfo::exists(folder));
  QCOMPARE(int(run.SaveState), 0);
  QCOMPARE(run.Save.StartTime, At(2012, 5, 2, 0, 1)); // periods still advance
  // Saving switched off is not a failed write: nothing is kept for later, although the outcome is
  // NotWritten in both cases.
  QCOMPARE(run.Backlog.Waiting(), size_t(0));
}

void TestLogging::folderCreatedOneLevel() {
  QTemporaryDir tmp;
  const QString folder = tmp.filePath("new");
  // The folder is made by the logging step itself when the first line is due; the test does not
  // create it.
  TLogRun run(1, true, folder.toStdString());
  run.Run(At(2012, 5, 1, 10, 0, 30), At(2012, 5, 1, 10, 1));
  QCOMPARE(run.Outcomes, QStringList({"10:01:00 1"}));
  QCOMPARE(Lines(folder + "/20120501.csv").size(), 1);
}

void TestLogging::folderWithMissingParent() {
  QTemporaryDir tmp;
  const QString folder = tmp.filePath("missing/new");
  TLogRun run(1, true, folder.toStdString());
  // Stops just before the first period ends, so the start time can be kept and compared after the
  // single step that fails.
  run.Run(At(2012, 5, 1, 10, 0, 30), At(2012, 5, 1, 10, 0, 59));
  const TDateTime start = run.Save.StartTime;
  QCOMPARE(run.Step(At(2012, 5, 1, 10, 1)), TLogOutcome::FolderError);
  // A folder error leaves the period open with its start unchanged. That differs from a file that
  // cannot be opened, where the line is held and the next period begins.
  QCOMPARE(run.Save.StartTime, start); // the period did not advance
  QCOMPARE(run.Save.StartCount, 0.0);
  // Only the last level is ever created, so a failed try must not leave the parent behind.
  QVERIFY(!QFileInfo::exists(tmp.filePath("missing")));

  // A plain file where the folder should be cannot be used either.
  QFile blocker(tmp.filePath("plain"));
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  TLogRun onFile(1, true, blocker.fileName().toStdString());
  // Two steps are enough: the first counts as the connect, the second ends the first period.
  onFile.Step(At(2012, 5, 1, 10, 0, 59));
  QCOMPARE(onFile.Step(At(2012, 5, 1, 10, 1)), TLogOutcome::FolderError);
}

void TestLogging::emptyFolderUsesCurrentDirectory() {
  QTemporaryDir tmp;
  const QString before = QDir::currentPath();
  QVERIFY(QDir::setCurrent(tmp.path()));
  TLogRun run(1, true, "");
  run.Run(At(2012, 5, 1, 10, 0, 30), At(2012, 5, 1, 10, 1));
  // Put back before the checks, because a failing check returns at once and would leave later
  // tests in a folder that is about to be removed.
  QDir::setCurrent(before);
  QCOMPARE(run.Outcomes, QStringList({"10:01:00 1"}));
  QCOMPARE(Lines(tmp.filePath("20120501.csv")).size(), 1);
}

void TestLogging::appendsToExistingFile() {
  QTemporaryDir tmp;
  const QString file = tmp.filePath("20120501.csv");
  {
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("earlier line\r\n");
  }
  TLogRun run(1, true, tmp.path().toStdString(), true);
  // Two periods of one minute, so the file ends up with three lines: the earlier one, a full one
  // and a short one.
  run.Run(At(2012, 5, 1, 10, 0, 30), At(2012, 5, 1, 10, 2));
  const QByteArray bytes = ReadAll(file);
  // The first line of a connection is full even in a file that has lines.
  QVERIFY(bytes.startsWith("earlier line\r\n2012/05/01,10:00,"));
  QVERIFY(bytes.contains("\r\n,10:01,"));
  QVERIFY(bytes.endsWith("\r\n"));
  QCOMPARE(bytes.count("\r\n"), 3);
  QCOMPARE(bytes.count('\n'), 3); // no bare line feeds
  QCOMPARE(bytes.count('\r'), 3);

  QTemporaryDir fresh;
  TLogRun first(1, true, fresh.path().toStdString());
  first.Run(At(2012, 5, 1, 10, 0, 30), At(2012, 5, 1, 10, 1));
  const QByteArray created = ReadAll(fresh.filePath("20120501.csv"));
  QVERIFY(created.startsWith("2012/05/01,")); // no header, no byte-order mark
}

// The day's file cannot be opened (a directory stands at its path): the line
// waits and goes out, before the next one, once the file can be written.
void TestLogging::blockedLineIsHeldAndWrittenLater() {
  QTemporaryDir tmp;
  const QString file = tmp.filePath("20120501.csv");
  // A directory at the file's path stops the opening for root too, which taking away permissions
  // would not.
  QVERIFY(QDir().mkdir(file));
  TLogRun run(1, true, tmp.path().toStdString());
  run.Run(At(2012, 5, 1, 10, 0, 30), At(2012, 5, 1, 10, 1));
  QCOMPARE(run.Outcomes, QStringList({"10:01:00 2"}));
  QCOMPARE(run.Backlog.Waiting(), size_t(1));
  // Holding the line is enough to finish the period; otherwise its counts would run on into the
  // next one.
  QCOMPARE(run.Save.StartTime, At(2012, 5, 1, 10, 1)); // the next period started

  run.Run(At(2012, 5, 1, 10, 1, 1), At(2012, 5, 1, 10, 2));
  QCOMPARE(run.Backlog.Waiting(), size_t(2));

  QVERIFY(QDir().rmdir(file));
  run.Run(At(2012, 5, 1, 10, 2, 1), At(2012, 5, 1, 10, 3));
  // The third line succeeds only together with the two before it: Written means that nothing is
  // left waiting.
  QCOMPARE(run.Outcomes.last(), QString("10:03:00 1"));
  QCOMPARE(run.Backlog.Waiting(), size_t(0));
  const QStringList lines = Lines(file);
  QCOMPARE(lines.size(), 3);
  QVERIFY(lines[0].startsWith("2012/05/01,10:00,"));
  QVERIFY(lines[1].startsWith("2012/05/01,10:01,"));
  QVERIFY(lines[2].startsWith("2012/05/01,10:02,"));
}

void TestLogging::heldLineKeepsOrderAcrossFiles() {
  QTemporaryDir tmp;
  const QString a = tmp.filePath("a.csv"), b = tmp.filePath("b.csv");
  QVERIFY(QDir().mkdir(a));
  TLogBacklog backlog;
  // Append returns false when its line has to wait; the line itself is kept.
  QVERIFY(!backlog.Append(a.toStdString(), "1"));
  QVERIFY(!backlog.Append(b.toStdString(), "2")); // b is writable but waits behind a
  QVERIFY(!QFile::exists(b));
  QCOMPARE(backlog.Waiting(), size_t(2));
  QVERIFY(QDir().rmdir(a));
  // One call empties the queue from the front, "1" to a and "2" to b, and only then writes "3".
  // Had "2" gone out on its own earlier, lines could appear out of the order in which they were
  // made.
  QVERIFY(backlog.Append(b.toStdString(), "3"));
  QCOMPARE(ReadAll(a), QByteArray("1\r\n"));
  QCOMPARE(ReadAll(b), QByteArray("2\r\n3\r\n"));
}

void TestLogging::backlogIsBounded() {
  QTemporaryDir tmp;
  const QString file = tmp.filePath("day.csv");
  QVERIFY(QDir().mkdir(file));
  TLogBacklog backlog;
  // The lines are 0 to Bound + 4. Room is made by dropping from the front, so 0 to 4 go and 5
  // becomes the oldest.
  const size_t total = TLogBacklog::Bound + 5;
  for (size_t i = 0; i < total; ++i)
    QVERIFY(!backlog.Append(file.toStdString(), std::to_string(i)));
  QCOMPARE(backlog.Waiting(), TLogBacklog::Bound);
  QVERIFY(QDir().rmdir(file));
  QVERIFY(backlog.Append(file.toStdString(), "last"));
  const QStringList lines = Lines(file);
  // The held lines, as many as the bound allows, and the new one, which is written after them.
  QCOMPARE(size_t(lines.size()), TLogBacklog::Bound + 1);
  QCOMPARE(lines.first(), QString("5")); // the five oldest were dropped
  QCOMPARE(lines[lines.size() - 2], QString::number(total - 1));
  QCOMPARE(lines.last(), QString("last"));
}

// A write cut short (here by the file size limit) leaves no half line: the
// whole line is written again once it can be.
void TestLogging::shortWriteLeavesNoHalfLine() {
#ifdef Q_OS_WIN
  QSKIP("uses the POSIX file size limit");
#else
  QTemporaryDir tmp;
  const QString file = tmp.filePath("day.csv");
  {
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("0123456789\r\n"); // 12 bytes
  }
  TLogBacklog backlog;
  // Starts as true, so that only a real false from Append lets the check below pass.
  bool written = true;
  {
    // With 12 bytes in the file, a limit of 16 lets four more through: the write begins and then
    // fails, which a limit of 12 would not show. The braces end the limit before the file is
    // written again.
    TFileSizeLimit limit(16);
    QVERIFY(limit.Set);
    written = backlog.Append(file.toStdString(), "a line longer than four bytes");
  }
  QVERIFY(!written);
  // The bytes that did fit are gone again, so the file still ends in a whole line and the held one
  // can follow without a fragment before it.
  QCOMPARE(ReadAll(file), QByteArray("0123456789\r\n"));
  QVERIFY(backlog.Append(file.toStdString(), "next"));
  QCOMPARE(ReadAll(file), QByteArray("0123456789\r\na line longer than four bytes\r\nnext\r\n"));
#endif
}

// Two writers appending to one day's file at the same moment (a second
// program is refused by the owner lock, but appending stays right on its
// own): every line of each arrives whole and in its order, and no empty
// line comes between them.
void TestLogging::twoWritersLoseNoLine() {
#ifdef Q_OS_WIN
  QSKIP("starts the writers as child processes of POSIX");
#else
  QTemporaryDir tmp;
  const QString file = tmp.filePath("20261216.csv");
  // Enough lines that the two writers overlap for a good while instead of running one after the
  // other.
  constexpr int perWriter = 3000;
  // A line can be rebuilt from its writer and number alone, which lets the check compare whole
  // lines. Writer 1 and number 1234 give the counts 01234, the rate 257.0 and the dose 0.134; the
  // rate has one to three digits, so line lengths vary.
  const auto line = [](int writer, int i) {
    return QStringLiteral("2026/12/16,12:00,%1,2026/12/16,12:01,%2,,,%3.0,0,0.0057,0.%4")
        .arg(writer)
        .arg(i, 5, 10, QLatin1Char('0'))
        .arg(i % 977)
        .arg(writer * 100 + i % 100, 3, 10, QLatin1Char('0'));
  };
  const auto writer = [&](int w) {
    // w is copied because the parameter is gone by the time the inner function runs; the rest is
    // captured by reference and outlives the calls. Each writer has its own backlog, so only the
    // file is shared, and a line that had to wait ends the writer with 1.
    return [&, w] {
      TLogBacklog backlog;
      for (int i = 0; i < perWriter; ++i)
        if (!backlog.Append(file.toStdString(), line(w, i).toStdString()))
          return 1;
      return 0;
    };
  };
  QCOMPARE(RunTogether({writer(0), writer(1)}), std::vector<int>({0, 0}));
  const QByteArray bytes = ReadAll(file);
  QVERIFY(bytes.endsWith("\r\n"));
  // A line feed without its carriage return would mean that two writes were mixed.
  QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
  const QStringList lines = Lines(file);
  QCOMPARE(lines.size(), 2 * perWriter);
  // The number each writer's next line must have. The two may interleave in any way, but each must
  // count up without a gap.
  int next[2] = {0, 0};
  for (const QString &l : lines) {
    const int w = l.section(',', 2, 2).toInt();
    // Comparing the whole line finds torn, lost, doubled and swapped lines alike. The test of w
    // comes first because it is the index into next.
    QVERIFY2((w == 0 || w == 1) && l == line(w, next[w]),
             qPrintable("not the next line of its writer: " + l));
    ++next[w];
  }
#endif
}

// Lines start to wait once and are written again once, however many wait
// meanwhile; the oldest dropped on overflow are counted.
void TestLogging::holdingIsReportedOnceEachWay() {
  QTemporaryDir tmp;
  const QString file = tmp.filePath("day.csv");
  QVERIFY(QDir().mkdir(file));
  TLogBacklog backlog;
  std::vector<THoldChange> changes;
  // The callback reports changes between "lines wait" and "none wait", not single lines, so
  // collecting the calls is enough to count the messages a user would get.
  backlog.OnHoldChange = [&](const THoldChange &c) { changes.push_back(c); };
  for (size_t i = 0; i < TLogBacklog::Bound + 3; ++i)
    QVERIFY(!backlog.Append(file.toStdString(), std::to_string(i)));
  // Bound + 3 failed appends, one report: later lines join a queue that is already known to be
  // waiting.
  QCOMPARE(changes.size(), size_t(1));
  QVERIFY(changes[0].Holding);
  QCOMPARE(QString::fromStdString(changes[0].Path), file);
  QCOMPARE(int(changes[0].Problem), int(TWriteProblem::FolderInTheWay));

  QVERIFY(QDir().rmdir(file));
  QVERIFY(backlog.Append(file.toStdString(), "next"));
  QVERIFY(backlog.Append(file.toStdString(), "after"));
  QCOMPARE(changes.size(), size_t(2));
  QVERIFY(!changes[1].Holding);
  // Counts the lines that had been waiting; "next", written in the same call, is not among them.
  // The second append after it finds nothing waiting and reports nothing.
  QCOMPARE(changes[1].Written, TLogBacklog::Bound);
  QCOMPARE(changes[1].Dropped, size_t(3));

  // Held again, and at exit nothing is said: the exit has its own message.
  QVERIFY(QDir().mkdir(tmp.filePath("other.csv")));
  // A new blockage after a recovery is a new change and is reported again.
  QVERIFY(!backlog.Append(tmp.filePath("other.csv").toStdString(), "x"));
  QCOMPARE(changes.size(), size_t(3));
  QVERIFY(changes[2].Holding);
  QCOMPARE(backlog.SaveAtExit(tmp.filePath("rescue.csv").toStdString()).Unwritten, size_t(1));
  QCOMPARE(changes.size(), size_t(3));
  QVERIFY(QDir().rmdir(tmp.filePath("other.csv")));
  // The exit emptied the queue, so this line is written directly; there is no "written again"
  // report for lines that went to the rescue file.
  QVERIFY(backlog.Append(file.toStdString(), "fresh"));
  QCOMPARE(changes.size(), size_t(3));
}

// Why the line waits, from the file the system refused; ways that fail for
// root too.
void TestLogging::holdingReasons_data() {
  QTest::addColumn<QString>("path"); // relative: in a temporary folder
  QTest::addColumn<int>("problem");
  QTest::newRow("folder in the way") << "dir.csv" << int(TWriteProblem::FolderInTheWay);
  QTest::newRow("folder gone") << "gone/day.csv" << int(TWriteProblem::NoFolder);
  // The last folder in the path is a plain file. For the user this is the same problem as a
  // missing folder, so both rows expect NoFolder.
  QTest::newRow("folder is a file") << "file/day.csv" << int(TWriteProblem::NoFolder);
#ifndef Q_OS_WIN
  // This device can be opened but refuses each write for lack of space, so the failure comes from
  // writing, not from opening.
  QTest::newRow("disk full") << "/dev/full" << int(TWriteProblem::NoSpace);
  QTest::newRow("largest size reached") << "limit.csv" << int(TWriteProblem::TooLarge);
#endif
}

void TestLogging::holdingReasons() {
  QFETCH(QString, path);
  QFETCH(int, problem);
  QTemporaryDir tmp;
  QVERIFY(QDir().mkdir(tmp.filePath("dir.csv")));
  // The unnamed QFile creates an empty file and closes it at the end of the statement.
  QFile(tmp.filePath("file")).open(QIODevice::WriteOnly);
  const std::string target = (path.startsWith('/') ? path : tmp.filePath(path)).toStdString();
  TLogBacklog backlog;
  std::vector<THoldChange> changes;
  backlog.OnHoldChange = [&](const THoldChange &c) { changes.push_back(c); };
  bool written = true;
#ifndef Q_OS_WIN
  if (path == "limit.csv") {
    // Created before the limit is set, so the refusal comes from the first byte written and not
    // from a missing file.
    QFile(tmp.filePath(path)).open(QIODevice::WriteOnly);
    TFileSizeLimit limit(0);
    QVERIFY(limit.Set);
    written = backlog.Append(target, "line");
  } else
#endif
    written = backlog.Append(target, "line");
  QVERIFY(!written);
  QCOMPARE(changes.size(), size_t(1));
  QCOMPARE(QString::fromStdString(changes[0].Path), QString::fromStdString(target));
  QCOMPARE(int(changes[0].Problem), problem);
  QVERIFY(changes[0].SystemError != 0);
}

// ---------------------------------------------------------------------------

// At exit the held lines are tried once more; the rest go, in order, to
// the rescue file, or are counted as lost when even that cannot be written.
void TestLogging::heldLinesAtExit() {
  QTemporaryDir tmp;
  const std::string a = tmp.filePath("a.csv").toStdString();
  const std::string b = tmp.filePath("b.csv").toStdString();
  const QString rescue = tmp.filePath("rescue.csv");
  QVERIFY(QDir().mkdir(tmp.filePath("a.csv")));
  QVERIFY(QDir().mkdir(tmp.filePath("b.csv")));

  TLogBacklog backlog;
  // The lines alternate between the files so that "3" is for a file that can be written again but
  // stands behind "2", which still cannot go out.
  QVERIFY(!backlog.Append(a, "1"));
  QVERIFY(!backlog.Append(b, "2"));
  QVERIFY(!backlog.Append(a, "3"));
  QVERIFY(QDir().rmdir(tmp.filePath("a.csv"))); // the first file is writable again
  // The last try writes "1" and stops at "2". "3" is not written past it, so two lines go to the
  // rescue file in their order.
  TLogBacklog::TExitResult result = backlog.SaveAtExit(rescue.toStdString());
  QCOMPARE(result.Unwritten, size_t(2));
  QVERIFY(result.Rescued);
  QCOMPARE(backlog.Waiting(), size_t(0));
  QCOMPARE(ReadAll(tmp.filePath("a.csv")), QByteArray("1\r\n"));
  QCOMPARE(ReadAll(rescue), QByteArray("2\r\n3\r\n")); // in order, "3" behind "2"

  QVERIFY(!backlog.Append(b, "4"));
  // No folder for the rescue file: the line is lost but still counted in Unwritten, and Rescued
  // tells the two cases apart. The queue is empty afterwards either way.
  result = backlog.SaveAtExit(tmp.filePath("missing/rescue.csv").toStdString());
  QCOMPARE(result.Unwritten, size_t(1));
  QVERIFY(!result.Rescued);
  QCOMPARE(backlog.Waiting(), size_t(0));

  // With nothing held the result is zero; callers can tell from it that there is nothing to
  // report.
  result = TLogBacklog().SaveAtExit(rescue.toStdString()); // nothing held
  QCOMPARE(result.Unwritten, size_t(0));
  // Only the name is built here and nothing is written. The time goes down to the second, so
  // rescue files of different exits do not meet under one name.
  QCOMPARE(QString::fromStdString(UnsavedLogPath("/etc/ostrelle", At(2026, 12, 16, 4, 5, 6))),
           QStringLiteral("/etc/ostrelle/ostrelle-unsaved-20261216-040506.csv"));
}

namespace {
// Keeps a copy of each period handed over, so the test can check both how often the sink was
// called and with which values.
struct TSinkRecord : TPeriodSink {
  std::vector<TPeriodLine> Periods;
  void PeriodEnded(const TPeriodLine &period) override { Periods.push_back(period); }
};
} // namespace

// The line fails mid-period: the period so far is logged up to its latest
// whole minute (one boundary skipped before it), once; a period without a
// whole minute logs nothing; a folder that cannot be made keeps the line.
void TestLogging::cutPeriod() {
  QTemporaryDir tmp;
  TTickData period;
  period.Reset(10);
  period.StartTime = At(2012, 5, 1, 12, 3, 30);
  period.StartCount = 512;
  period.Add({At(2012, 5, 1, 12, 4), 30});
  period.Add({At(2012, 5, 1, 12, 5), 60});
  // The gap shows that the length of the period comes from its times, not from the number of
  // samples: 210 counts over the four minutes from 12:03 to 12:07 give 52.5, while three samples
  // would give 70.
  period.Add({At(2012, 5, 1, 12, 7), 120}); // 12:06 was not processed
  TSaveState saveState = TSaveState::FullLineNext;
  TLogBacklog backlog;
  TSinkRecord sink;
  const std::string folder = tmp.filePath("logs").toStdString();
  // Ten minutes are not over, yet a line is made: the cut takes the latest sample, 12:07, as the
  // end of the period.
  QCOMPARE(LogCutPeriod(period, 0.1, 0.0057, saveState, folder, false, backlog, &sink),
           TLogOutcome::Written);
  const QString expected = "2012/05/01,12:03,512,2012/05/01,12:07,210,,,52.5,0.1,0.0057,0.299";
  QCOMPARE(Lines(tmp.filePath("logs/20120501.csv")), QStringList{expected});
  QCOMPARE(sink.Periods.size(), size_t(1));
  QCOMPARE(sink.Periods[0].StartCount, 512.0);
  QCOMPARE(sink.Periods[0].Counts, 210.0);
  QCOMPARE(sink.Periods[0].Cpm, 52.5);
  QCOMPARE(sink.Periods[0].End, At(2012, 5, 1, 12, 7));
  QCOMPARE(QString::fromStdString(sink.Periods[0].Line), expected);
  // Emptying the samples is what makes a second cut harmless: without a sample there is no whole
  // minute to log.
  QVERIFY(period.Data.empty());

  // Cut again, or a period without a whole minute: nothing.
  QCOMPARE(LogCutPeriod(period, 0.1, 0.0057, saveState, folder, false, backlog, &sink),
           TLogOutcome::NotDue);
  QCOMPARE(Lines(tmp.filePath("logs/20120501.csv")).size(), 1);
  QCOMPARE(sink.Periods.size(), size_t(1));

  period.Add({At(2012, 5, 1, 12, 9), 40});
  // Two levels are missing, so the folder cannot be made. LogStep would answer FolderError and
  // keep the period open; after a cut no later step ends this period, so its line is held instead.
  const std::string missing = tmp.filePath("no/such").toStdString();
  QCOMPARE(LogCutPeriod(period, 0.1, 0.0057, saveState, missing, false, backlog, &sink),
           TLogOutcome::NotWritten);
  QCOMPARE(backlog.Waiting(), size_t(1)); // held, not lost
  // The sink gets the period even though its line is not in a file yet.
  QCOMPARE(sink.Periods.size(), size_t(2));
}

void TestLogging::readSchedules_data() {
  QTest::addColumn<QString>("value");
  // A bad interval and a missing command both lead to no entry at all, so one value covers all
  // refusals.
  QTest::addColumn<int>("size"); // 0: no entry
  QTest::addColumn<QString>("command");

  QTest::newRow("interval and command") << "5,notify.exe" << 5 << "notify.exe";
  // The quotes keep the blanks in the path and are themselves removed.
  QTest::newRow("quoted path with a blank")
      << R"(10,"C:\Program Files\Tool\run.exe")" << 10 << R"(C:\Program Files\Tool\run.exe)";
  // Without quotes a blank ends the item, so the command is cut to C:\Program; the entry still
  // counts as valid.
  QTest::newRow("unquoted path stops at the blank")
      << R"(10,C:\Program Files\Tool\run.exe)" << 10 << R"(C:\Program)";
  // Blanks around the items are dropped and anything after the second item is ignored.
  QTest::newRow("blanks around items") << "  7 ,  run.sh  , extra" << 7 << "run.sh";
  // 0x0A is read as 10, so the interval is not limited to decimal digits.
  QTest::newRow("hexadecimal interval") << "0x0A,notify.exe" << 10 << "notify.exe";
  QTest::newRow("interval alone") << "5" << 0 << "";
  QTest::newRow("empty command") << "5," << 0 << "";
  QTest::newRow("interval not a number") << "x,notify.exe" << 0 << "";
  QTest::newRow("interval 0") << "0,notify.exe" << 0 << "";
  QTest::newRow("negative interval") << "-5,notify.exe" << 0 << "";
  QTest::newRow("empty value") << "" << 0 << "";
  QTest::newRow("empty first item") << ",notify.exe" << 0 << "";
}

void TestLogging::readSchedules() {
  QFETCH(QString, value);
  QFETCH(int, size);
  QTemporaryDir tmp;
  const QString path = tmp.filePath("ostrelle.ini");
  {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(("[Schedule]\r\n3=" + value + "\r\n").toUtf8());
  }
  TIniFile ini(path.toStdString());
  const std::vector<TTickData> schedules = ReadSchedules(ini);
  // Rows that expect no entry end here; the checks below need schedules[0] to exist.
  if (size == 0) {
    QCOMPARE(schedules.size(), size_t(0));
    return;
  }
  QCOMPARE(schedules.size(), size_t(1));
  const TTickData &e = schedules[0];
  QCOMPARE(e.Size, uint32_t(size));
  QTEST(QString::fromStdString(e.Command), "command");
  QVERIFY(e.Data.empty());
  // Room for a whole period is reserved on reading, so adding its samples needs no new memory.
  QVERIFY(e.Data.capacity() >= e.Size);
  // No period has begun yet; the start is set later, so reading the settings does not depend on
  // the clock.
  QCOMPARE(e.StartTime, 0.0);
  QCOMPARE(e.Index, 0u);
}

void TestLogging::readSchedulesKeyOrder() {
  QTemporaryDir tmp;
  const QString path = tmp.filePath("ostrelle.ini");
  {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Key 0 stands last in the section but comes first in the result, so the keys are looked up in
    // rising order. Key 10 is not taken, nor is key 1, which is in another section.
    f.write("[Schedule]\r\n10=1,ten.sh\r\n2=2,two.sh\r\n0=3,zero.sh\r\n"
            "[Other]\r\n1=4,other.sh\r\n");
  }
  TIniFile ini(path.toStdString());
  const std::vector<TTickData> schedules = ReadSchedules(ini);
  QCOMPARE(schedules.size(), size_t(2));
  QCOMPARE(QString::fromStdString(schedules[0].Command), "zero.sh");
  QCOMPARE(schedules[0].Size, 3u);
  QCOMPARE(QString::fromStdString(schedules[1].Command), "two.sh");
  QCOMPARE(schedules[1].Size, 2u);
}

// A script that records how many arguments it got and the first of them.
QString TestLogging::WriteScript(const QDir &dir, const QString &name, const QString &out) {
  const QString path = dir.filePath(name);
  QFile f(path);
  // Callers check for the empty string, so a script that could not be written is not mistaken for
  // one that failed to start.
  if (!f.open(QIODevice::WriteOnly))
    return QString();
  // The output is written under another name and then renamed, so a test that waits for the file
  // to exist never reads it half written. $# is the number of arguments and $1 the first of them.
  f.write(QString("#!/bin/sh\nprintf '%s\\n%s\\n' \"$#\" \"$1\" > '%1.part'\nmv '%1.part' '%1'\n")
              .arg(out)
              .toUtf8());
  // Closed before it is started: Linux refuses to execute a file that is still open for writing.
  f.close();
  f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
  return path;
}

void TestLogging::startDetachedPassesOneArgument() {
#ifdef Q_OS_WIN
  QSKIP("uses a shell script");
#else
  QTemporaryDir tmp;
  const QString out = tmp.filePath("out.txt");
  const QString script = WriteScript(QDir(tmp.path()), "notify.sh", out);
  QVERIFY(!script.isEmpty());
  // Quotes, a variable, a command in backquotes and a star: if a shell took part in the start, at
  // least one of them would be changed or the text split into several arguments.
  const std::string argument = R"(2012/05/01,12:30,512 "$HOME" ; `false` *)";
  QVERIFY(StartDetached(script.toStdString(), argument));
  // The start does not wait for the program, so its output is polled for with a time limit.
  QTRY_VERIFY(QFile::exists(out));
  QCOMPARE(ReadAll(out), "1\n" + QByteArray::fromStdString(argument) + "\n");
  // The started program is nobody's child of ours: nothing left to reap.
  int status = 0;
  // With -1 and WNOHANG, waitpid returns 0 while a child still runs and an id when one has ended;
  // -1 with ECHILD means there is no child of either kind.
  QCOMPARE(waitpid(-1, &status, WNOHANG), -1);
  QCOMPARE(errno, ECHILD);
#endif
}

void TestLogging::startDetachedByNameAndDocument() {
#ifdef Q_OS_WIN
  QSKIP("uses shell scripts");
#else
  QTemporaryDir tmp;
  QDir dir(tmp.path());
  const QString byName = tmp.filePath("by-name.txt");
  const QString opened = tmp.filePath("opened.txt");
  QVERIFY(!WriteScript(dir, "ostrelle-test-notify", byName).isEmpty());
  QVERIFY(!WriteScript(dir, "xdg-open", opened).isEmpty()); // stands in for the desktop
  const QByteArray oldPath = qgetenv("PATH");
  // The temporary folder goes in front, so the script named xdg-open is found before one the
  // system may have. The old entries stay, because the scripts need mv.
  qputenv("PATH", tmp.path().toLocal8Bit() + ":" + oldPath);

  // The result is kept and checked only after PATH is restored, since a failing check would return
  // with the changed PATH in place.
  const bool startedByName = StartDetached("ostrelle-test-notify", "summary");
  const QString document = tmp.filePath("report.txt");
  {
    QFile f(document);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a program\n");
  }
  // The file exists but has no execute permission, so it is treated as a document and handed to
  // the desktop's opener.
  const bool startedDocument = StartDetached(document.toStdString(), "summary");
  qputenv("PATH", oldPath);

  QVERIFY(startedByName);
  QTRY_VERIFY(QFile::exists(byName));
  QCOMPARE(ReadAll(byName), QByteArray("1\nsummary\n"));
  QVERIFY(startedDocument);
  QTRY_VERIFY(QFile::exists(opened));
  QCOMPARE(ReadAll(opened), "1\n" + document.toUtf8() + "\n"); // the document, not the summary
#endif
}

void TestLogging::startDetachedFailures() {
  QTemporaryDir tmp;
  QVERIFY(!StartDetached(tmp.filePath("no-such-program").toStdString(), "x"));
  QVERIFY(!StartDetached("ostrelle-no-such-program-anywhere", "x"));
  // A directory has execute permission too, so that permission alone must not make it count as a
  // program.
  QVERIFY(!StartDetached(tmp.path().toStdString(), "x")); // a directory
  QVERIFY(!StartDetached("", "x"));
}

// A bare name is a program on PATH: one of that name in the current folder
// is never started, also not through an empty or "." entry of PATH.
void TestLogging::bareNameNeverFromCurrentFolder() {
#ifdef Q_OS_WIN
  QSKIP("uses shell scripts");
#else
  QTemporaryDir tmp;
  const QString out = tmp.filePath("started.txt");
  QVERIFY(!WriteScript(QDir(tmp.path()), "ostrelle-test-here", out).isEmpty());
  const QString oldCurrent = QDir::currentPath();
  const QByteArray oldPath = qgetenv("PATH");
  // The script is here and executable, so only the rule for bare names keeps it from being
  // started.
  QVERIFY(QDir::setCurrent(tmp.path()));
  bool started = false;
  // An empty entry in PATH means the current folder by POSIX rules: here one stands between two
  // colons and one after the last. The first value has neither and is the plain case.
  for (const QByteArray &path : {QByteArray("/usr/bin:/bin"), QByteArray(".:/usr/bin"),
                                 QByteArray("/usr/bin::/bin"), QByteArray("/usr/bin:")}) {
    qputenv("PATH", path);
    // A single success is remembered through the remaining values, and no further start is tried
    // after it.
    started = started || StartDetached("ostrelle-test-here", "summary");
  }
  qputenv("PATH", oldPath);
  QDir::setCurrent(oldCurrent);
  QVERIFY(!started);
  QVERIFY(!QFile::exists(out));
#endif
}

void TestLogging::runSchedules() {
#ifdef Q_OS_WIN
  QSKIP("uses a shell script");
#else
  QTemporaryDir tmp;
  const QString out = tmp.filePath("out.txt");
  const QString script = WriteScript(QDir(tmp.path()), "notify.sh", out);
  std::vector<TTickData> schedules(2);
  schedules[0].Reset(5);
  schedules[0].Command = script.toStdString();
  schedules[1].Reset(3);
  schedules[1].Command = tmp.filePath("missing.sh").toStdString(); // fails silently
  // Both get the same five samples, 10 to 50, together 150. The second ring has only three slots,
  // so it has wrapped by then.
  for (TTickData &e : schedules) {
    e.StartTime = At(2012, 5, 1, 12, 30);
    e.StartCount = 512;
    for (int i = 1; i <= 5; ++i)
      e.Add({At(2012, 5, 1, 12, 30 + i), double(10 * i)});
  }
  // Built before the period restarts, because RunSchedules sets a new start time and count: 150 /
  // 5 = 30.0 and (30 - 0.1) * 0.0057 = 0.170.
  const std::string summary = MakeSummaryLine(schedules[0], 0.1, 0.0057);
  QCOMPARE(QString::fromStdString(summary),
           "2012/05/01,12:30,512,2012/05/01,12:35,150,,,30.0,0.1,0.0057,0.170");

  // 12:34 is minute 754 of the day, a multiple of neither 5 nor 3, so both schedules stay as they
  // are.
  RunSchedules(At(2012, 5, 1, 12, 34), 600, schedules, 0.1, 0.0057); // not due
  QCOMPARE(schedules[0].StartTime, At(2012, 5, 1, 12, 30));

  // 12:35 is minute 755: it ends five minutes but not three. 662 is the start count 512 plus the
  // 150 counted.
  RunSchedules(At(2012, 5, 1, 12, 35), 662, schedules, 0.1, 0.0057);
  QCOMPARE(schedules[0].StartTime, At(2012, 5, 1, 12, 35));
  QCOMPARE(schedules[0].StartCount, 662.0);
  QCOMPARE(schedules[1].StartTime, At(2012, 5, 1, 12, 30)); // 12:35 does not end 3 minutes
  QTRY_VERIFY(QFile::exists(out));
  QCOMPARE(ReadAll(out), "1\n" + QByteArray::fromStdString(summary) + "\n");

  // Minute 756 = 252 * 3 ends the second schedule, whose program does not exist. The failed start
  // is not repeated a minute later, because the period restarts regardless.
  RunSchedules(At(2012, 5, 1, 12, 36), 700, schedules, 0.1, 0.0057);
  QCOMPARE(schedules[1].StartTime, At(2012, 5, 1, 12, 36)); // started or not, the period restarts
  QCOMPARE(schedules[1].StartCount, 700.0);
#endif
}

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
