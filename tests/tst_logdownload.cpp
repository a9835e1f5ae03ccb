// The counter's stored log as CSV lines: block layouts by revision, the
// dating of the records, full and short lines, the dose field, and the
// bytes of the saved file.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "config/LogDownload.h"

namespace {

using TBlock = std::array<uint8_t, 128>;

// A block in the layout of the revision: count byte, then the records.
TBlock Block(uint8_t revision, const std::vector<uint16_t> &records, int countByte = -1) {
  // Bytes not filled stay 0. A countByte of -1 means the true number of records; any other value
  // lets the count byte disagree with the contents.
  TBlock block{};
  const size_t countAt = revision < 13 ? 5 : 7;
  block[countAt] = static_cast<uint8_t>(countByte >= 0 ? countByte : int(records.size()));
  size_t at = countAt + 1;
  for (uint16_t r : records) {
    // Stops when no whole record fits: from byte 6 there is room for 61 records, from byte 8 for
    // 60.
    if (at + 1 >= block.size())
      break;
    block[at++] = static_cast<uint8_t>(r & 0xFF);
    block[at++] = static_cast<uint8_t>(r >> 8);
  }
  return block;
}

QStringList ToList(const std::vector<std::string> &lines) {
  QStringList list;
  for (const std::string &l : lines)
    list << QString::fromStdString(l);
  return list;
}

// Made on use: the date functions are not ready during static initialisation.
TDateTime May1() {
  // The time of day is deliberately uneven: the expected lines start at 00:00, so only the date
  // may come from it.
  return EncodeDateTime(2024, 5, 1, 13, 47, 12, 345);
}

} // namespace

// Apart from the two tests of SaveLines, everything here works on blocks in memory;
// MakeDeviceLogLines gets the date as an argument, so no result depends on the clock.
class TestLogDownload : public QObject {
  Q_OBJECT

private slots:
  void lines_data() {
    QTest::addColumn<int>("averageTime");
    QTest::addColumn<int>("alarm1");
    QTest::addColumn<int>("alarm2");
    QTest::addColumn<double>("background");
    QTest::addColumn<double>("coefficient");
    QTest::addColumn<bool>("omission");
    QTest::addColumn<QList<int>>("records");
    QTest::addColumn<QStringList>("expected");

    // Levels and counts are divided by the averaging time: 300 / 10 = 30, 600 / 10 = 60, 247 / 10
    // = 24.7, and 24.7 * 0.01 = 0.247. The second line starts at the running count 247 and leaves
    // the repeated fields empty.
    QTest::newRow("example") << 10 << 300 << 600 << 0.0 << 0.01 << true << QList<int>{247, 300}
                             << QStringList{"2024/05/01,00:00,0,247,30,60,24.7,0,0.01,0.247",
                                            ",00:10,247,300,,,30,,,0.300"};
    // The third field is the sum of the records before the line: 0, 247, then 247 + 300 = 547. A
    // record of 0 still gets its line.
    QTest::newRow("omission off: every line full")
        << 10 << 300 << 600 << 0.0 << 0.01 << false << QList<int>{247, 300, 0}
        << QStringList{"2024/05/01,00:00,0,247,30,60,24.7,0,0.01,0.247",
                       "2024/05/01,00:10,247,300,30,60,30,0,0.01,0.300",
                       "2024/05/01,00:20,547,0,30,60,0,0,0.01,0.000"};
    QTest::newRow("one-minute records of revision 12")
        << 1 << 100 << 200 << 0.0 << 0.005 << true << QList<int>{30, 31, 32}
        << QStringList{"2024/05/01,00:00,0,30,100,200,30,0,0.005,0.150",
                       ",00:01,30,31,,,31,,,0.155", ",00:02,61,32,,,32,,,0.160"};
    // 29.9 and 30 do not exceed the background of 30 and give 0.000; 40 gives (40 - 30) * 0.01 =
    // 0.100.
    QTest::newRow("below background: no negative dose")
        << 10 << 300 << 600 << 30.0 << 0.01 << false << QList<int>{299, 300, 400}
        << QStringList{"2024/05/01,00:00,0,299,30,60,29.9,30,0.01,0.000",
                       "2024/05/01,00:10,299,300,30,60,30,30,0.01,0.000",
                       "2024/05/01,00:20,599,400,30,60,40,30,0.01,0.100"};
    // 65535 is the largest record; 65535 / 5 = 13107 shows it is read as unsigned.
    QTest::newRow("background and coefficient 0")
        << 5 << 50 << 100 << 0.0 << 0.0 << true << QList<int>{12, 65535}
        << QStringList{"2024/05/01,00:00,0,12,10,20,2.4,0,0,0.000",
                       ",00:05,12,65535,,,13107,,,0.000"};
    // 100 / 3 is cut to 15 digits, while 65535 / 3 = 21845 is whole and gets no decimals. The dose
    // is (33.33 - 0.5) * 0.0057 = 0.187.
    QTest::newRow("quotients in 15 significant digits")
        << 3 << 100 << 65535 << 0.5 << 0.0057 << true << QList<int>{100}
        << QStringList{"2024/05/01,00:00,0,100,33.3333333333333,21845,33.3333333333333,0.5,"
                       "0.0057,0.187"};
  }
  void lines() {
    QFETCH(int, averageTime);
    QFETCH(int, alarm1);
    QFETCH(int, alarm2);
    QFETCH(double, background);
    QFETCH(double, coefficient);
    QFETCH(bool, omission);
    QFETCH(QList<int>, records);
    QFETCH(QStringList, expected);
    std::vector<uint16_t> words(records.begin(), records.end());
    // The same records in both layouts must give the same lines: the revision moves the bytes and
    // changes nothing else.
    for (uint8_t revision : {uint8_t(12), uint8_t(13)}) {
      const auto lines =
          MakeDeviceLogLines(Block(revision, words), revision, static_cast<uint8_t>(averageTime),
                             static_cast<uint16_t>(alarm1), static_cast<uint16_t>(alarm2),
                             background, coefficient, omission, May1());
      QCOMPARE(ToList(lines), expected);
    }
  }

  // Records that pass midnight: the first line of the new day is full again.
  void dayChangeStartsWithAFullLine() {
    // At 255 minutes a record, ten records span more than a day. Record 6 starts after 6 * 255 =
    // 1530 minutes, which is 01:30 on the next day.
    std::vector<uint16_t> words(10, 100);
    const TDateTime lastOfMay = EncodeDateTime(2024, 5, 31, 23, 59);
    const auto lines =
        MakeDeviceLogLines(Block(13, words), 13, 255, 510, 1020, 0, 0.01, true, lastOfMay);
    QCOMPARE(lines.size(), size_t(10));
    const QStringList times{"00:00", "04:15", "08:30", "12:45", "17:00",
                            "21:15", "01:30", "05:45", "10:00", "14:15"};
    for (int i = 0; i < 10; ++i) {
      const QString line = QString::fromStdString(lines[size_t(i)]);
      const QStringList fields = line.split(',');
      // Omitted fields keep their commas, so short lines have ten fields too and the indexes below
      // fit both forms.
      QCOMPARE(fields.size(), 10);
      QCOMPARE(fields[1], times[i]);
      QCOMPARE(fields[2], QString::number(100 * i));
      const bool full = i == 0 || i == 6;
      QCOMPARE(!fields[0].isEmpty(), full);
      QCOMPARE(!fields[4].isEmpty(), full);
    }
    QVERIFY(lines[0].starts_with("2024/05/31,00:00,0,100,2,4,"));
    QVERIFY(lines[6].starts_with("2024/06/01,01:30,600,100,2,4,"));
  }

  // Revisions below 13 keep the count in byte 5 and the records from byte
  // 6; from 13 on, byte 7 and byte 8. One block read both ways tells them
  // apart.
  void layoutByRevision_data() {
    QTest::addColumn<int>("revision");
    QTest::addColumn<QStringList>("counts");
    QTest::newRow("0") << 0 << QStringList{"266", "5"};
    QTest::newRow("12") << 12 << QStringList{"266", "5"};
    QTest::newRow("13") << 13 << QStringList{"5"};
    QTest::newRow("255") << 255 << QStringList{"5"};
  }
  void layoutByRevision() {
    QFETCH(int, revision);
    QFETCH(QStringList, counts);
    TBlock block{};
    // Read with the count in byte 5 there are two records, 0x010A = 266 and 0x0005 = 5. Read with
    // the count in byte 7 there is one, 0x0005 = 5.
    block[5] = 2;
    block[6] = 0x0A;
    block[7] = 0x01; // high byte of record 0, or the count of 1
    block[8] = 0x05;
    block[9] = 0x00;
    const auto lines =
        MakeDeviceLogLines(block, static_cast<uint8_t>(revision), 1, 0, 0, 0, 0, false, May1());
    QStringList got;
    // Field 3 is the record's own count; field 2 before it is the running total.
    for (const std::string &l : lines)
      got << QString::fromStdString(l).split(',')[3];
    QCOMPARE(got, counts);
  }

  // A count byte beyond the room of the block: only the records it holds.
  void countLargerThanTheBlock_data() {
    QTest::addColumn<int>("revision");
    QTest::addColumn<int>("countByte");
    QTest::addColumn<int>("written");
    QTest::newRow("rev 12, 61 fit") << 12 << 61 << 61;
    QTest::newRow("rev 12, 62") << 12 << 62 << 61;
    QTest::newRow("rev 12, 255") << 12 << 255 << 61;
    QTest::newRow("rev 13, 60 fit") << 13 << 60 << 60;
    QTest::newRow("rev 13, 61") << 13 << 61 << 60;
    QTest::newRow("rev 13, 255") << 13 << 255 << 60;
  }
  void countLargerThanTheBlock() {
    QFETCH(int, revision);
    QFETCH(int, countByte);
    QFETCH(int, written);
    std::vector<uint16_t> words;
    // One record more than revision 13 has room for; Block() leaves it out there. The values are
    // distinct, so the last line tells which record it came from: 1060 or 1059.
    for (int i = 0; i < 61; ++i)
      words.push_back(static_cast<uint16_t>(1000 + i));
    const auto rev = static_cast<uint8_t>(revision);
    const TBlock block = Block(rev, words, countByte);
    QCOMPARE(DeviceLogRecordCount(block, rev), written);
    const auto lines = MakeDeviceLogLines(block, rev, 1, 0, 0, 0, 0, false, May1());
    QCOMPARE(int(lines.size()), written);
    // The last line is the block's last record, not bytes beyond it.
    QCOMPARE(QString::fromStdString(lines.back()).split(',')[3],
             QString::number(1000 + written - 1));
  }

  void emptyLog() {
    // The records are in the block but the count byte says 0: the count decides, not the bytes
    // found behind it.
    const TBlock block = Block(13, {100, 200}, 0);
    QCOMPARE(DeviceLogRecordCount(block, 13), 0);
    QVERIFY(MakeDeviceLogLines(block, 13, 10, 1, 2, 0, 0.01, true, May1()).empty());
  }

  // An averaging time of 0 from the counter is taken as one minute: no
  // infinite or undefined fields, and the records stay a minute apart.
  void averageTimeZero() {
    // Divided by 1 instead of 0, the levels stay 300 and 600, and the dose of the first record is
    // (10 - 2) * 0.01 = 0.080.
    const auto lines =
        MakeDeviceLogLines(Block(13, {10, 20}), 13, 0, 300, 600, 2, 0.01, false, May1());
    QCOMPARE(ToList(lines), (QStringList{"2024/05/01,00:00,0,10,300,600,10,2,0.01,0.080",
                                         "2024/05/01,00:01,10,20,300,600,20,2,0.01,0.180"}));
  }

  void savedFileBytes() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A name outside ASCII shows that the std::string path is taken as UTF-8, which is what
    // toStdString() produces.
    const QString path = dir.filePath(QStringLiteral("ログ 20240501-1347.csv"));
    {
      QFile old(path); // replaced, not appended to
      QVERIFY(old.open(QIODevice::WriteOnly));
      // Longer than the two new lines together, so a file overwritten without being emptied would
      // keep some 'z' at its end. The block closes the file before SaveLines opens it.
      old.write(QByteArray(500, 'z'));
    }
    SaveLines(path.toStdString(),
              {"2024/05/01,00:00,0,247,30,60,24.7,0,0.01,0.247", ",00:10,247,300,,,30,,,0.300"});
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("2024/05/01,00:00,0,247,30,60,24.7,0,0.01,0.247\r\n"
                                     ",00:10,247,300,,,30,,,0.300\r\n"));
  }

  void unwritableFileNamesTheFile() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("missing/sub/log.csv").toStdString();
    try {
      SaveLines(path, {"x"});
      // Reached only when SaveLines returns normally; the exception would have left the block
      // before.
      QFAIL("no error raised");
    } catch (const std::runtime_error &e) {
      QVERIFY2(std::string(e.what()).find(path) != std::string::npos, e.what());
    }
  }
};

QTEST_GUILESS_MAIN(TestLogDownload)
#include "tst_logdownload.moc"
