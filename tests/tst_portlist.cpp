// The port list of the main window: its sort order, the choice of the saved
// entry, and the ports found on this machine plus the configured extra paths.
#include "device/PortList.h"
#include "settings/IniFile.h"

#include <QFile>
#include <QSerialPortInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Checks the functions behind the port list, first each by itself from tables of rows and then
// together. A slot ending in _data fills the rows, and Qt Test runs the slot of the same name once
// per row. The order given by CompareText is the base: sorted insertion, the choice of the saved
// entry and the placing of a device are all judged against it. No state is shared between cases,
// since each builds its own list or temporary folder. The helpers turn string vectors into
// QStringList and back, so that a failed comparison prints readable names.
QStringList ToList(const std::vector<std::string> &items) {
  QStringList list;
  for (const auto &item : items)
    list << QString::fromStdString(item);
  return list;
}

std::vector<std::string> FromList(const QStringList &list) {
  std::vector<std::string> items;
  for (const auto &item : list)
    items.push_back(item.toStdString());
  return items;
}

// Only the sign of a comparison is tested, so its size may be anything: -7 gives 0 - 1 = -1, and 0
// gives 0.
int Sign(int x) {
  return (x > 0) - (x < 0);
}

} // namespace

class TestPortList : public QObject {
  Q_OBJECT

private slots:
  void compareText_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");

    QTest::newRow("equal") << "COM3"
                           << "COM3" << 0;
    QTest::newRow("case ignored") << "com3"
                                  << "COM3" << 0;
    // Digits are compared as characters, not as numbers: the fourth characters '1' and '2' decide,
    // so COM10 comes before COM2.
    QTest::newRow("digit by digit") << "COM10"
                                    << "COM2" << -1;
    QTest::newRow("prefix first") << "COM1"
                                  << "COM10" << -1;
    QTest::newRow("longer after") << "COM10"
                                  << "COM1" << 1;
    // Pins the direction of the folding. '_' is 0x5F, above 'A' (0x41) but below 'a' (0x61), so
    // folding to lower case would turn the sign round.
    QTest::newRow("letters folded before compare") << "com_"
                                                   << "COMA" << 1;
    QTest::newRow("paths") << "/dev/ttyS0"
                           << "/dev/ttyUSB0" << -1;
    // The bytes must be compared as unsigned: 0xC3 is above 'z' (0x7A), but as a signed char it
    // would be negative and sort first.
    QTest::newRow("high bytes after ASCII") << "/dev/\xC3\xA9"
                                            << "/dev/z" << 1;
  }

  void compareText() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    QCOMPARE(Sign(CompareText(a.toStdString(), b.toStdString())), sign);
    // Swapping the arguments must turn the sign round, or a sorted list would depend on which name
    // is passed first.
    QCOMPARE(Sign(CompareText(b.toStdString(), a.toStdString())), -sign);
  }

  void insertSorted_data() {
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("COM10 before COM3 and COM4")
        << QStringList{"COM3", "COM10", "COM4"} << QStringList{"COM10", "COM3", "COM4"};
    QTest::newRow("COM10 before COM2")
        << QStringList{"COM2", "COM1", "COM10"} << QStringList{"COM1", "COM10", "COM2"};
    QTest::newRow("case-insensitive")
        << QStringList{"com4", "COM3", "Com10"} << QStringList{"Com10", "COM3", "com4"};
    // A name equal to listed ones goes in after them, so the three spellings of COM3 stay in the
    // order they were added.
    QTest::newRow("equal names kept in the order added")
        << QStringList{"COM3", "COM1", "com3", "COM3"}
        << QStringList{"COM1", "COM3", "com3", "COM3"};
    QTest::newRow("device paths") << QStringList{"/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyS0"}
                                  << QStringList{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB0"};
    QTest::newRow("single") << QStringList{"COM7"} << QStringList{"COM7"};
    QTest::newRow("none") << QStringList{} << QStringList{};
  }

  void insertSorted() {
    QFETCH(QStringList, added);
    QFETCH(QStringList, expected);
    std::vector<std::string> items;
    for (const QString &name : added)
      InsertSorted(items, name.toStdString());
    QCOMPARE(ToList(items), expected);
  }

  // Whatever order the ports are found in, the list reads the same.
  void insertSortedIgnoresDiscoveryOrder() {
    std::vector<std::string> names{"COM3", "COM10", "COM4", "com1", "COM22", "COM2"};
    // next_permutation visits every order only when it starts from the sorted one. The six names
    // give 720 orders, and no two are equal apart from case, as such a pair would keep its order
    // of adding and make the result vary.
    std::sort(names.begin(), names.end());
    const QStringList expected{"com1", "COM10", "COM2", "COM22", "COM3", "COM4"};
    do {
      std::vector<std::string> items;
      for (const auto &name : names)
        InsertSorted(items, name);
      QCOMPARE(ToList(items), expected);
    } while (std::next_permutation(names.begin(), names.end()));
  }

  // The saved number counts from 1 and the index from 0, so 2 gives 1. Numbers outside the list
  // are pulled to its nearest end, and an empty list gives -1 whatever was saved.
  void selectedIndexForSaved_data() {
    QTest::addColumn<int>("saved");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");

    QTest::newRow("absent or 0: first") << 0 << 3 << 0;
    QTest::newRow("negative: first") << -4 << 3 << 0;
    // Taking 1 from this value would overflow, so the lower limit has to be applied without that
    // subtraction.
    QTest::newRow("smallest integer: first") << int(INT32_MIN) << 3 << 0;
    QTest::newRow("1: first") << 1 << 3 << 0;
    QTest::newRow("2: second") << 2 << 3 << 1;
    QTest::newRow("count: last") << 3 << 3 << 2;
    QTest::newRow("beyond the list: last") << 4 << 3 << 2;
    QTest::newRow("largest integer: last") << int(INT32_MAX) << 3 << 2;
    QTest::newRow("empty list, 0") << 0 << 0 << -1;
    QTest::newRow("empty list, 1") << 1 << 0 << -1;
    QTest::newRow("empty list, negative") << -1 << 0 << -1;
    QTest::newRow("one port, 5") << 5 << 1 << 0;
  }

  void selectedIndexForSaved() {
    QFETCH(int, saved);
    QFETCH(int, count);
    QFETCH(int, index);
    QCOMPARE(SelectedIndexForSaved(saved, count), index);
  }

  // Ports COM3, COM10 and COM4 with a saved 2: the second entry, COM3.
  void savedPositionSelectsSortedEntry() {
    std::vector<std::string> items;
    for (const char *name : {"COM3", "COM10", "COM4"})
      InsertSorted(items, name);
    // The list now reads COM10, COM3, COM4. In the order of adding, the second entry would have
    // been COM10 instead.
    const int index = SelectedIndexForSaved(2, static_cast<int>(items.size()));
    QCOMPARE(QString::fromStdString(items.at(static_cast<size_t>(index))), QString("COM3"));
  }

  // An extra path is listed if it exists, whatever kind of file it is, and is left out if it is
  // missing, empty or a repeat.
  void listSerialPortsWithExtraPaths() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("counter-file");
    {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly));
    }

    // A pseudo-terminal reached through a link, as a simulated counter is.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    // The other side of a pseudo-terminal can be opened only after both calls have succeeded.
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    const QString link = dir.filePath("ttyCounter");
    QVERIFY(QFile::link(QString::fromLocal8Bit(ptsname(master)), link));
    const QString missing = dir.filePath("no-such-port");

    // The master must still be open here: closing it removes the terminal, and the link would then
    // point to nothing.
    const std::vector<std::string> ports =
        ListSerialPorts(FromList({link, missing, file, "", link}));
    // Closed before the checks, because a failed check returns from the slot at once and would
    // leave the descriptor open.
    close(master);

    const QStringList list = ToList(ports);
    QCOMPARE(list.count(link), 1); // listed as given, and only once
    QCOMPARE(list.count(file), 1);
    QVERIFY(!list.contains(missing));
    QVERIFY(!list.contains(QString()));
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
      QVERIFY2(list.contains(info.systemLocation()), qPrintable(info.systemLocation()));
    // The 2 stands for the link and the plain file; the missing path, the empty one and the second
    // link add nothing.
    QCOMPARE(list.size(), QSerialPortInfo::availablePorts().size() + 2);
    QVERIFY(std::is_sorted(ports.begin(), ports.end(),
                           [](const auto &a, const auto &b) { return CompareText(a, b) < 0; }));
  }

  // Port/Device: listed where a sorted list puts it, present or not, and
  // found when it is listed already.
  void placeDevice_data() {
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("index");
    const QStringList two{"/dev/ttyS0", "/dev/ttyUSB0"};
    QTest::newRow("present") << two << "/dev/ttyUSB0" << two << 1;
    // After "/dev/" the 's' of "serial" sorts before the 't' of "tty", so the device goes in at
    // index 0.
    QTest::newRow("absent, sorted in")
        << two << "/dev/serial/by-id/usb-FTDI_A1"
        << QStringList{"/dev/serial/by-id/usb-FTDI_A1", "/dev/ttyS0", "/dev/ttyUSB0"} << 0;
    QTest::newRow("empty list") << QStringList{} << "/dev/morvane" << QStringList{"/dev/morvane"}
                                << 0;
#ifdef _WIN32
    QTest::newRow("COM names without regard to case")
        << QStringList{"COM1", "COM3"} << "com3" << QStringList{"COM1", "COM3"} << 1;
#else
    // The two paths are equal to CompareText but name different devices. The new one is therefore
    // added, after its equal, at index 1.
    QTest::newRow("paths are case-sensitive")
        << QStringList{"/dev/ttyA"} << "/dev/ttya" << QStringList{"/dev/ttyA", "/dev/ttya"} << 1;
#endif
  }
  void placeDevice() {
    QFETCH(QStringList, ports);
    QFETCH(QString, device);
    QFETCH(QStringList, after);
    QFETCH(int, index);
    std::vector<std::string> list;
    // Filled as given, without sorting, so a row must list its ports in sorted order already.
    for (const QString &p : ports)
      list.push_back(p.toStdString());
    // One call gives both results: the index is returned, and the list itself is changed if the
    // device was not in it.
    QCOMPARE(PlaceDevice(list, device.toStdString()), index);
    QStringList got;
    for (const std::string &p : list)
      got << QString::fromStdString(p);
    QCOMPARE(got, after);
  }

  void extraPortPaths_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("paths");

    QTest::newRow("absent") << QByteArray("[Port]\nCOM=1\n") << QStringList{};
    QTest::newRow("one") << QByteArray("[Port]\nExtra=/dev/pts/3\n") << QStringList{"/dev/pts/3"};
    // Section and key are found without regard to case. The quotes keep the space inside a path,
    // while the spaces around an item and the empty items after a comma are dropped.
    QTest::newRow("several, empty items dropped")
        << QByteArray("[port]\nextra = /tmp/a, \"/tmp/b c\",,/tmp/d,\n")
        << QStringList{"/tmp/a", "/tmp/b c", "/tmp/d"};
  }

  void extraPortPaths() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, paths);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile f(dir.filePath("ostrelle.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    // Closing writes out the buffered text; TIniFile opens the file by name and could otherwise
    // find it empty.
    f.close();
    QCOMPARE(ToList(ExtraPortPaths(TIniFile(f.fileName().toStdString()))), paths);
  }
};

QTEST_GUILESS_MAIN(TestPortList)
#include "tst_portlist.moc"
