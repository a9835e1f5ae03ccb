// The simulated counter, talked to over its pseudo-terminal the way the
// program's reader does, with plain open() and a raw line.
#include "sim/Simulator.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <random>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The program's end of the line.
class TPeer {
public:
  // Opens the terminal without waiting and without making it the test's controlling terminal. A
  // failed open leaves Fd at -1, so callers find out through IsOpen() or through reads that give
  // -1.
  explicit TPeer(const std::string &path) {
    Fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    if (Fd >= 0 && tcgetattr(Fd, &tio) == 0) {
      // In a terminal's usual mode the line discipline echoes input, holds it back until a line
      // end and translates carriage returns. Binary counts and one-byte answers would not come
      // through that intact.
      cfmakeraw(&tio);
      tcsetattr(Fd, TCSANOW, &tio);
    }
  }
  ~TPeer() {
    if (Fd >= 0)
      close(Fd);
  }
  // The destructor closes Fd, so a copy would close the same descriptor a second time.
  TPeer(const TPeer &) = delete;
  TPeer &operator=(const TPeer &) = delete;

  bool IsOpen() const { return Fd >= 0; }

  // -1 when nothing came within the time, -2 when the line was hung up.
  int ReadByte(int timeoutMs = 1000) {
    pollfd p{Fd, POLLIN, 0};
    // A timeout and a failed poll() both give -1. So does a peer that never opened: poll() ignores
    // a negative descriptor and waits out the time.
    if (poll(&p, 1, timeoutMs) <= 0)
      return -1;
    // Unsigned, so that bytes 0x80 to 0xFF come back as 128 to 255 and cannot be mistaken for the
    // negative results.
    uint8_t b;
    // poll() also wakes for a hang-up, though only POLLIN was asked for. There is no byte to read
    // then, and that is how -2 is told from mere silence.
    if (read(Fd, &b, 1) != 1)
      return -2;
    return b;
  }

  // Reads up to n bytes and returns fewer when the line falls silent or hangs up, so callers check
  // the size. The timeout starts anew for each byte: four bytes at 1000 ms may take almost four
  // seconds.
  QByteArray Read(int n, int timeoutMs = 1000) {
    QByteArray out;
    while (out.size() < n) {
      int b = ReadByte(timeoutMs);
      if (b < 0)
        break;
      out.append(char(b));
    }
    return out;
  }

  // The first byte of the answer to a request. A tick message may have
  // crossed the request on the line (the device sent it before the request
  // arrived); it is skipped whole. Inside an exchange no tick may come, so
  // the bytes after this one are read strictly.
  int Answer() {
    int b;
    // A tick message is '.' and four count bytes. The '.' is taken here and the four bytes in the
    // body, so the loop resumes on a message boundary. A negative result of ReadByte() ends the
    // loop and is handed on to the caller.
    while ((b = ReadByte()) == '.')
      if (Read(4).size() != 4)
        return -1;
    return b;
  }

  // Reads until the line has been quiet for quietMs; false when it never
  // was within maxMs, or when it was hung up.
  bool DrainUntilQuiet(int quietMs, int maxMs = 2000) {
    // The limit is checked between bytes, so the call may run over maxMs by up to one quietMs.
    // Both a hang-up and a line that stays busy give false; a caller that must tell them apart
    // reads once more and looks for -2.
    auto end = Clock::now() + std::chrono::milliseconds(maxMs);
    while (Clock::now() < end) {
      int b = ReadByte(quietMs);
      if (b == -1)
        return true;
      if (b == -2)
        return false;
    }
    return false;
  }

  bool Waiting() {
    pollfd p{Fd, POLLIN, 0};
    // A timeout of 0 makes this a look without waiting. POLLIN is tested as well because poll()
    // also counts a descriptor that was hung up.
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
  }

  void Write(const QByteArray &bytes) {
    // Goes out one byte per write(). A failed QCOMPARE marks the test as failed but returns from
    // this function only, so the calling test carries on to its next step.
    for (char c : bytes)
      QCOMPARE(write(Fd, &c, 1), ssize_t(1));
  }

  // The next tick message's count, after skipping what precedes its '.'.
  std::optional<uint32_t> ReadTick(int *skipped = nullptr) {
    // Synchronises on the first '.', which is 0x2E. Count bytes left over from a half-read message
    // are skipped as well, as long as none of them is 0x2E itself.
    int b, n = 0;
    while ((b = ReadByte()) >= 0 && b != '.')
      ++n;
    // Set before the checks below, so the number is there even when no tick message was found.
    if (skipped)
      *skipped = n;
    if (b != '.')
      return std::nullopt;
    QByteArray v = Read(4);
    if (v.size() != 4)
      return std::nullopt;
    // Least significant byte first: 64 00 00 00 is 100. The cast to uint8_t comes before the
    // widening because a signed char of 0xFF would otherwise spread ones over the upper bits.
    return uint32_t(uint8_t(v[0])) | uint32_t(uint8_t(v[1])) << 8 | uint32_t(uint8_t(v[2])) << 16 |
           uint32_t(uint8_t(v[3])) << 24;
  }

  int Fd = -1;
};

// The counts the simulator must draw for a seed and a mean per tick message.
struct TExpected {
  // Repeats the simulator's own arithmetic, so counts can be compared exactly and not just on
  // average. This needs the same generator, the same distribution type and the same order of
  // draws. The standard leaves the Poisson algorithm to the library, so both sides must also be
  // built with the same one.
  TExpected(uint32_t seed, double mean, uint32_t start)
      : Random(seed), Counts(mean), Count(start) {}
  // The first tick message carries the start count itself; no random number is drawn for it.
  uint32_t First() const { return Count; }
  // One draw per tick message. The unsigned sum wraps as the device's count does: 4294967290 + 10
  // gives 4.
  uint32_t Next() { return Count += Counts(Random); }
  std::mt19937 Random;
  // Kept from draw to draw, since a distribution may hold state between calls; a new one each time
  // could give another sequence.
  std::poisson_distribution<uint32_t> Counts;
  uint32_t Count;
};

// Takes int so that values above 127, such as 0xFF, can be listed without a narrowing error. Each
// one is cut to its low byte.
QByteArray Bytes(std::initializer_list<int> list) {
  QByteArray out;
  for (int b : list)
    out.append(char(b));
  return out;
}

} // namespace

// Each test starts a simulator of its own and talks to it through a TPeer. Many read one tick
// message before they send a request, which leaves nearly a whole interval before the next one can
// cross it.
class TestSim : public QObject {
  Q_OBJECT

  QTemporaryDir Dir;

  // The common starting point, which tests then change. The two bytes of each alarm level differ,
  // so a swapped byte order shows up in a reply: 0x1234 must arrive as 34 12.
  TSimOptions Base(int intervalMs = 30) {
    // Counts on over all tests, so no two simulators share a link path in Dir.
    static int serial = 0;
    TSimOptions o;
    o.LinkPath = Dir.filePath(QString("link%1").arg(++serial)).toStdString();
    o.TickIntervalMs = intervalMs;
    o.AverageTime = 5;
    o.AlarmLevel1 = 0x1234;
    o.AlarmLevel2 = 0x5678;
    o.Options = 6;
    return o;
  }

private slots:
  void tickMessages();
  void nearWrap();
  void identify_data();
  void identify();
  void readSettings_data();
  void readSettings();
  void writeSettings_data();
  void writeSettings();
  void refusalThenAcceptance();
  void badEcho();
  void logBlock_data();
  void logBlock();
  void strayBytes();
  void trace();
  void stalledExchange();
  void faults();
  void hangUp();
  void chattyDevice();
  void goesAwayAndComesBack_data();
  void goesAwayAndComesBack();
  void link();
  void parseArguments_data();
  void parseArguments();
};

void TestSim::tickMessages() {
  TSimOptions o = Base(10);
  o.Cpm = 30000; // 5 counts per 10 ms tick message
  o.Seed = 7;
  o.StartCount = 100;
  TSimCounter sim(o);
  QVERIFY(sim.Start());
  TPeer peer(sim.Path());
  QVERIFY(peer.IsOpen());

  // The mean is the rate per minute times the interval: 30000 / 60000 ms * 10 ms = 5.0. It has to
  // agree with what the simulator works out from Cpm and TickIntervalMs.
  TExpected expected(7, 5.0, 100);
  auto first = peer.ReadTick();
  QVERIFY(first);
  QCOMPARE(*first, expected.First());
  const int n = 40;
  uint32_t last = *first;
  for (int i = 1; i < n; ++i) {
    int skipped = -1;
    auto count = peer.ReadTick(&skipped);
    QVERIFY(count);
    // Nothing may lie between two messages, so a lost or extra byte is noticed here even if the
    // counts still agree.
    QCOMPARE(skipped, 0);
    QCOMPARE(*count, expected.Next());
    last = *count;
  }
  // Forty readings span 39 intervals. The seed is fixed, so this mean is the same on each run and
  // the bounds cannot fail by chance.
  double mean = double(last - *first) / (n - 1);
  QVERIFY2(mean > 4.0 && mean < 6.0, qPrintable(QString::number(mean)));
  // At least n, not exactly n: the simulator goes on sending while the test makes its checks.
  QVERIFY(sim.TicksSent() >= uint32_t(n));
}

void TestSim::nearWrap() {
  TSimOptions o = Base(20);
  o.Cpm = 15000;
  o.Seed = 3;
  o.StartCount = 5; // the wrap start wins
  o.NearWrap = true;
  TSimCounter sim(o);
  QVERIFY(sim.Start());
  TPeer peer(sim.Path());

  // 15000 cpm at 20 ms is again 5 counts a message. The start lies 6 below 2^32, so the wrap is
  // due after a message or two on average, well within the 20 tried below.
  TExpected expected(3, 5.0, 4294967290u);
  auto count = peer.ReadTick();
  QVERIFY(count);
  QCOMPARE(*count, 4294967290u);
  bool wrapped = false;
  for (int i = 0; i < 20 && !wrapped; ++i) {
    uint32_t previous = *count;
    count = peer.ReadTick();
    QVERIFY(count);
    QCOMPARE(*count, expected.Next());
    // Counts never go down otherwise, so a value below the previous one is the wrap itself. Equal
    // values are possible, since a draw may be 0.
    wrapped = *count < previous;
  }
  QVERIFY(wrapped);
  QVERIFY(*count < 100);
}

void TestSim::identify_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("revision");
  QTest::addColumn<bool>("wrong");
  QTest::addColumn<QByteArray>("reply");
  QTest::newRow("Rev.1.3") << 1 << 13 << false << Bytes({'@', 1, 13});
  QTest::newRow("other device, Rev.1.2") << 2 << 12 << false << Bytes({'@', 2, 12});
  QTest::newRow("wrong reply") << 1 << 13 << true << Bytes({'?'});
}

void TestSim::identify() {
  QFETCH(int, type);
  QFETCH(int, revision);
  QFETCH(bool, wrong);
  QFETCH(QByteArray, reply);
  TSimOptions o = Base();
  o.DeviceType = uint8_t(type);
  o.Revision = uint8_t(revision);
  o.WrongIdentify = wrong;
  TSimCounter sim(o);
  QVERIFY(sim.Start());
  TPeer peer(sim.Path());

  QVERIFY(peer.ReadTick());
  peer.Write("@");
  // The cast makes the char unsigned before it is compared with ReadByte()'s 0 to 255.
  QCOMPARE(peer.Answer(), int(uint8_t(reply[0])));
  // For the one-byte wrong reply both sides are empty: Read(0) returns at once without waiting.
  QCOMPARE(peer.Read(reply.size() - 1), reply.mid(1));
  QCOMPARE(peer.ReadByte(), int('.')); // nothing more than the reply
}

void TestSim::readSettings_data() {
  QTest::addColumn<int>("revision");
  QTest::addColumn<int>("length");
  QTest::addColumn<QByteArray>("reply");
  // Alarm levels low byte first, then the options: 0x1234, 0x5678, 6. The six-byte form puts the
  // averaging time, 5, in front.
  QTest::newRow("five bytes") << 12 << 5 << Bytes({0x34, 0x12, 0x78, 0x56, 6});
  QTest::newRow("six bytes") << 13 << 6 << Bytes({5, 0x34, 0x12, 0x78, 0x56, 6});
  // Revision 12 asked for six bytes still sends the averaging time, so the reply's form follows
  // the requested length and not the revision.
  QTest::newRow("the length decides") << 12 << 6 << Bytes({5, 0x34, 0x12, 0x78, 0x56, 6});
}

void TestSim::readSettings() {
  QFETCH(int, revision);
  QFETCH(int, length);
  QFETCH(QByteArray, reply);
  TSimOptions o = Base();
  o.Revision = uint8_t(revision);
  TSimCounter sim(o);
  QVERIFY(sim.Start());
  TPeer peer(sim.Path());

  QVERIFY(peer.ReadTick());
  peer.Write("R");
  int accept = peer.Answer();
  // Any byte but 'x' accepts the request; its exact value is left open. The check for a negative
  // value keeps silence from passing as acceptance.
  QVERIFY(accept >= 0 && accept != 'x');
  peer.Write(Bytes({0, length}));
  QCOMPARE(peer.Read(reply.size()), reply);
  QCOMPARE(peer.ReadByte(), int('.'));
}

void TestSim::writeSettings_data() {
  QTest::addColumn<QByteArray>("data");
  QTest::addColumn<int>("average");
  QTest::addColumn<int>("alarm1");
  QTest::addColumn<int>("alarm2");
  QTest::addColumn<int>("options");
  // The levels are sent low byte first: 2C 01 is 0x012C = 300 and 58 02 is 0x0258 = 600.
  QTest::newRow("six bytes") << Bytes({10, 0x2C, 0x01, 0x58, 0x02, 3}) << 10 << 300 << 600 << 3;
  // Without the averaging time the device keeps its own.
  QTest::newRow("five bytes") << Bytes({0x2C, 0x01, 0x58, 0x02, 1}) << 5 << 300 << 600 << 1;
}

void TestSim::writeSettings() {
  QFETCH(QByteArray, data);
  QFETCH(int, average);
  QFETCH(int, alarm1);
  QFETCH(int, alarm2);
  QFETCH(int, options);
  TSimCounter sim(Base(20));
  QVERIFY(sim.Start());
  TPeer peer(sim.Path());

  QVERIFY(peer.ReadTick());
  peer.Write("W");
  int accept = peer.Answer();
  QVERIFY(accept >= 0 && accept != 'x');
  peer.Write(Bytes({0, int(data.size())}));
  for (char c : data) {
    // Slower than the tick interval: tick messages must wait for the end.
    QThread::msleep(30);
    peer.Write(QByteArray(1, c));
    // The device echoes each data byte before the next one is sent. Six bytes at 30 ms take 180
    // ms, or nine tick intervals, so a tick message let through in between would show up here as a
    // '.'.
    QCOMPARE(peer.ReadByte(), int(uint8_t(c)));
  }
  // The first byte after the last echo is a tick message again, so the exchange is over before the
  // stored values are looked at. Its four count bytes stay on the line and the next ReadTick()
  // skips them.
  QCOMPARE(peer.ReadByte(), int('.'));
  QCOMPARE(int(sim.AverageTime()), average);
  QCOMPARE(int(sim.AlarmLevel1()), alarm1);
  QCOMPARE(int(sim.AlarmLevel2()), alarm2);
  QCOMPARE(int(sim.Options()), options);

  // And the device reports what it now keeps.
  QVERIFY(peer.ReadTick());
  peer.Write("R");
  QVERIFY(peer.Answer() != 'x');
  peer.Write(Bytes({0, 6}));
  // Six bytes are asked for in both rows, so after the five-byte write the averaging time of 5
  // that the device kept is seen as well.
  QCOMPARE(peer.Read(6),
           Bytes({average, alarm1 & 0xFF, alarm1 >> 8, alarm2 & 0xFF, alarm2 >> 8, options}));
}

void TestSim::refusalThenAcceptance() {
  TSimOptions o = Base();
  o.RefuseCount = 2;
  TSimCounter sim(o);
  QVERIFY(sim.Start());
  TPeer peer(sim.Path());

  // Read and write requests draw on the same refusals; a refusal ends the
  // exchange, so the next byte is a tick message again.
  for (char request : {'R', 'W'}) {
    // On the second pass this also skips the four count bytes left behind by the '.' read at the
    // end of the first.
    QVERIFY(peer.ReadTick());
    peer.Write(QByteArray(1, request));
    QCOMPARE(peer.Answer(), int('x'));
    QCOMPARE(peer.ReadByte(), int('.'));
  }
  // Takes the rest of the tick message whose '.' ended the loop, so the request goes out at a
  // message boundary.
  QVERIFY(peer.Read(4).size() == 4);
  peer.Write("R");
  QVERIFY(peer.Answer() != 'x');
  peer.Write(Bytes({0, 5}));
  QCOMPARE(peer.Read(5), Bytes({0x34, 0x12, 0x78, 0x56, 6}));

  // The number can be set again while the simulator runs: one more refusal, then requests are
  // accepted once more.
  sim.SetRefuseCount(1);
  QVERIFY(peer.ReadTick());
  peer.Write("R");
  QCOMPARE(peer.Answer(), int('x'));
  QVERIFY(peer.ReadTick());
  peer.Write("R");
  QVERIFY(peer.Answer() != 'x');
}

void TestSim::badEcho() {
  TSimOptions o = Base();
  o.BadEchoCount = 1;
  TSimCounter sim(o);
  QVERIFY(sim.Start());
  TPeer peer(sim.Path());

  const QByteArray data = Bytes({10, 0x2C, 0x01, 0x58, 0x02, 3});
  // Writes the six settings bytes and returns how many echoes were wrong, or -1 when the request
  // was refused or an echo did not come. It goes on after a wrong echo, because the device must
  // still answer the bytes that follow.
  auto exchange = [&] {
    int wrong = 0;
    peer.Write("W");
    if (peer.Answer() == 'x')
      return -1;
    peer.Write(Bytes({0, 6}));
    for (char c : data) {
      peer.Write(QByteArray(1, c));
      int echo = peer.ReadByte();
      if (echo < 0)
        return -1;
      wrong += echo != uint8_t(c);
    }
    return wrong;
  };

  // One wrong echo, yet every byte is answered, and nothing is stored.
  QVERIFY(peer.ReadTick());
  QCOMPARE(exchange(), 1);
  QCOMPARE(int(sim.AverageTime()), 5);
  QCOMPARE(int(sim.AlarmLevel1()), 0x1234);

  QVERIFY(peer.ReadTick());
  // The single bad echo has been used up, so the same data now goes through and is stored: 2C 01
  // becomes 300.
  QCOMPARE(exchange(), 0);
  QCOMPARE(int(sim.AverageTime()), 10);
  QCOMPARE(int(sim.AlarmLevel1()), 300);

  sim.SetBadEchoCount(1);
  QVERIFY(peer.ReadTick());
  QCOMPARE(exchange(), 1);
}

void TestSim::logBlock_data() {
  QTest::addColumn<int>("revision");
  QTest::addColumn<int>("records");
  QTest::addColumn<int>("countOverride");
  QTest::addColumn<int>("countByte");
  QTest::addColumn<int>("recordsSent");
  QTest::newRow("Rev.1.2") << 12 << 3 << -1 << 3 << 3;
  QTest::newRow("Rev.1.3") << 13 << 3 << -1 << 3 << 3;
  QTest::newRow("Rev.1.2 empty") << 12 << 0 << -1 << 0 << 0;
  // The header takes 6 of the 128 bytes here, which leaves 122, or 61 records of two bytes. Of the
  // 70 records held, 61 fit, and the count byte says so.
  QTest::newRow("Rev.1.2 full") << 12 << 70 << -1 << 61 << 61;
  // Two more header bytes, the averaging time and a 0 before the count, leave 120 bytes, or 60
  // records.
  QTest::newRow("Rev.1.3 full") << 13 << 70 << -1 << 60 << 60;
  // The override changes the count byte alone: it claims 200 while the block still holds the two
  // records, followed by zeros.
  QTest::newRow("count beyond the block") << 13 << 2 << 200 << 200 << 2;
}

void TestSim::logBlock() {
  QFETCH(int, revision);
  QFETCH(int, records);
  QFETCH(int, countOverride);
  QFETCH(int, countByte);
  QFETCH(int, recordsSent);
  TSimOptions o = Base();
  o.Revision = uint8_t(revision);
  o.LogCountOverride = countOverride;
  // Adding 0x101 raises both bytes by one: 0x1234, 0x1335, 0x1436. Up to 70 records the low byte
  // reaches 0x79 and never carries, so the expected bytes below can be worked out separately.
  for (int i = 0; i < records; ++i)
    o.LogRecords.push_back(uint16_t(0x1234 + 0x101 * i));
  TSimCounter sim(o);
  QVERIFY(sim.Start());
  TPeer peer(sim.Path());

  QVERIFY(peer.ReadTick());
  peer.Write("R");
  QVERIFY(peer.Answer() != 'x');
  // 0x80 is 128, the length that asks for the whole log block instead of the settings alone.
  peer.Write(Bytes({0, 0x80}));
  QByteArray block = peer.Read(128);
  QCOMPARE(block.size(), 128);

  QByteArray expected = revision < 13 ? Bytes({0x34, 0x12, 0x78, 0x56, 6, countByte})
                                      : Bytes({5, 0x34, 0x12, 0x78, 0x56, 6, 0, countByte});
  for (int i = 0; i < recordsSent; ++i)
    expected += Bytes({(0x34 + i) & 0xFF, (0x12 + i) & 0xFF});
  // The unused end of the block must be zeros, up to the full 128 bytes.
  expected.append(128 - expected.size(), '\0');
  // Compared as hex text so that a mismatch can be read in the test's output.
  QCOMPARE(block.toHex(' '), expected.toHex(' '));
  QCOMPARE(peer.ReadByte(), int('.'));
}

void TestSim::strayBytes() {
  TSimOptions o = Base(30);
  o.StrayBytes = 3;
  TSimCounter sim(o);
  QVERIFY(sim.Start());
  TPeer peer(sim.Path());

  for (int i = 0; i < 3; ++i) {
    // The stray bytes come before each tick message, not just once after the line is opened.
    QCOMPARE(peer.Read(3), Bytes({0x55, 0x55, 0x55}));
    QCOMPARE(peer.ReadByte(), int('.'));
    QCOMPARE(peer.Read(4).size(), 4);
  }
  sim.SetStrayBytes(0);
  int skipped = -1;
  // Each pass overwrites skipped, so it is the fourth message that counts.
  for (int i = 0; i < 4; ++i) // one may have gone out before the change
    QVERIFY(peer.ReadTick(&skipped));
  QCOMPARE(skipped, 0);
  QVERIFY(sim.Trace().empty()); // what the device sends is not traced
}

void TestSim::trace() {
  TSimOptions o = Base();
  QString file = Dir.filePath("trace.txt");
  o.TracePath = file.toStdString();
  TSimCounter sim(o);
  QVERIFY(sim.Start());
  TPeer peer(sim.Path());

  // Not the start of a request: ignored, but traced.
  QVERIFY(peer.ReadTick());
  peer.Write(Bytes({0x41, 0x00, 0xFF}));
  // The simulator takes the bytes in its own time, so the test waits for all three to be traced.
  QTRY_COMPARE(sim.Trace().size(), size_t(3));
  // A copy, which outlives ClearTrace(); its times are compared with the lines of the trace file
  // further down.
  auto entries = sim.Trace();
  QCOMPARE(entries[0].Byte, uint8_t(0x41));
  QCOMPARE(entries[1].Byte, uint8_t(0x00));
  QCOMPARE(entries[2].Byte, uint8_t(0xFF));
  QVERIFY(entries[0].Seconds > 0);
  QVERIFY(entries[0].Seconds <= entries[1].Seconds && entries[1].Seconds <= entries[2].Seconds);
  QVERIFY(entries[2].Seconds < 10);

  // Still idle: a request after them is served.
  sim.ClearTrace();
  QVERIFY(sim.Trace().empty());
  QVERIFY(peer.ReadTick());
  peer.Write("@");
  QCOMPARE(peer.Answer(), int('@'));
  QCOMPARE(peer.Read(2), Bytes({1, 13}));
  QCOMPARE(sim.Trace().size(), size_t(1));

  QFile f(file);
  QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
  QStringList lines = QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
  // Three ignored bytes and the '@'. ClearTrace() empties the list in memory and leaves the file
  // as it is.
  QCOMPARE(lines.size(), 4);
  const QStringList bytes = {"41", "00", "ff", "40"};
  QRegularExpression format("^(\\d+\\.\\d{6}) ([0-9a-f]{2})$");
  for (int i = 0; i < 4; ++i) {
    auto m = format.match(lines[i]);
    QVERIFY2(m.hasMatch(), qPrintable(lines[i]));
    QCOMPARE(m.captured(2), bytes[i]);
    // Six decimals in the file lose at most a millionth of a second, hence the tolerance. The
    // fourth line has no partner, as its byte came after the copy was taken.
    if (i < 3)
      QVERIFY(std::abs(m.captured(1).toDouble() - entries[i].Seconds) < 2e-6);
  }
}

void TestSim::stalledExchange() {
  TSimCounter sim(Base(20));
  QVERIFY(sim.Start());
  TPeer peer(sim.Path());

  // An accepted request that never goes on holds the tick messages back for
  // half a second, then the device gives up on it.
  QVERIFY(peer.ReadTick());
  peer.Write("R");
  QVERIFY(peer.Answer() != 'x');
  // Taken once the answer has been read, a little after the device accepted. The wait measured
  // from here can be shorter than half a second, so 450 ms is asked for and not 500.
  auto accepted = Clock::now();
  QCOMPARE(peer.ReadByte(), int('.'));
  QVERIFY(Clock::now() - accepted >= std::chrono::milliseconds(450));
  QVERIFY(peer.Read(4).size() == 4);

  // Back to idle: the 0x00 and length that come too late start nothing.
  peer.Write(Bytes({0, 5}));
  // A device still in the exchange would send the five settings bytes, beginning with 0x34. The
  // '.' shows that it did not take up the request again.
  QCOMPARE(peer.ReadByte(), int('.'));
  QVERIFY(peer.Read(4).size() == 4);
  peer.Write("@");
  QCOMPARE(peer.Answer(), int('@'));
  QCOMPARE(peer.Read(2), Bytes({1, 13}));
}

void TestSim::faults() {
  {
    // Backwards: the fourth tick message drops by 1000.
    TSimOptions o = Base(20);
    o.Cpm = 15000;
    o.Seed = 9;
    o.StartCount = 5000;
    o.BackwardsAfter = 3;
    TSimCounter sim(o);
    QVERIFY(sim.Start());
    TPeer peer(sim.Path());
    TExpected expected(9, 5.0, 5000);
    QCOMPARE(peer.ReadTick(), std::optional(expected.First()));
    QCOMPARE(peer.ReadTick(), std::optional(expected.Next()));
    uint32_t third = expected.Next();
    QCOMPARE(peer.ReadTick(), std::optional(third));
    // The message that drops takes no random number. Setting Count by hand and leaving the
    // generator alone keeps later draws in step.
    expected.Count = third - 1000;
    QCOMPARE(peer.ReadTick(), std::optional(third - 1000));
    QCOMPARE(peer.ReadTick(), std::optional(expected.Next()));
  }
  {
    // Backwards below 0 stops at 0.
    TSimOptions o = Base(20);
    // 10 - 1000 would wrap to a huge unsigned count. With BackwardsAfter at 0 the very first
    // message drops, so it must read 0.
    o.StartCount = 10;
    o.BackwardsAfter = 0;
    TSimCounter sim(o);
    QVERIFY(sim.Start());
    TPeer peer(sim.Path());
    QCOMPARE(peer.ReadTick(), std::optional(0u));
  }
  {
    // A burst: three tick messages back to back, each with its own count.
    TSimOptions o = Base(100);
    o.Cpm = 3000; // 5 per 100 ms
    o.Seed = 4;
    o.BurstTicks = 3;
    TSimCounter sim(o);
    QVERIFY(sim.Start());
    TPeer peer(sim.Path());
    TExpected expected(4, 5.0, 0);
    QCOMPARE(peer.ReadTick(), std::optional(expected.First()));
    // The next message is already there, long before the 100 ms interval has passed. After the
    // third the line is empty again.
    QVERIFY(peer.Waiting());
    QCOMPARE(peer.ReadTick(), std::optional(expected.Next()));
    QVERIFY(peer.Waiting());
    QCOMPARE(peer.ReadTick(), std::optional(expected.Next()));
    QVERIFY(!peer.Waiting());
    QCOMPARE(peer.ReadTick(), std::optional(expected.Next()));
    QVERIFY(sim.TicksSent() >= 4);
  }
  {
    // A cut tick message: '.', two bytes, then a pause.
    TSimOptions o = Base(20);
    o.CutTickAfter = 1;
    TSimCounter sim(o);
    QVERIFY(sim.Start());
    TPeer peer(sim.Path());
    QVERIFY(peer.ReadTick());
    QCOMPARE(peer.ReadByte(), int('.'));
    // 300 ms for each byte is many times the 20 ms interval, so the missing bytes are not just
    // late: the pause lasts longer than the read waits.
    QCOMPARE(peer.Read(4, 300).size(), 2);
  }
  {
    // Silent 150 ms after the line was opened: no tick messages, no answers.
    TSimOptions o = Base(20);
    o.SilentAfterMs = 150;
    TSimCounter sim(o);
    QVERIFY(sim.Start());
    TPeer peer(sim.Path());
    QVERIFY(peer.ReadTick());
    auto opened = Clock::now();
    // 200 ms of quiet is ten tick intervals, which an ordinary gap between messages would not
    // reach.
    QVERIFY(peer.DrainUntilQuiet(200));
    QVERIFY(Clock::now() - opened < std::chrono::milliseconds(1500));
    peer.Write("@");
    QCOMPARE(peer.ReadByte(150), -1); // no answers either
  }
  {
    TSimCounter sim(Base(20));
    QVERIFY(sim.Start());
    TPeer peer(sim.Path());
    QVERIFY(peer.ReadTick());
    sim.SetSilent(true);
    QVERIFY(peer.DrainUntilQuiet(150));
    peer.Write("@");
    QCOMPARE(peer.ReadByte(150), -1);
    sim.SetSilent(false);
    // Also steps over whatever may come before the first tick message, so the request below starts
    // from a known place.
    QVERIFY(peer.ReadTick());
    peer.Write("@");
    QCOMPARE(peer.Answer(), int('@'));
    QCOMPARE(peer.Read(2), Bytes({1, 13}));
  }
}

void TestSim::hangUp() {
  TSimOptions o = Base(20);
  o.HangUpAfterMs = 150;
  TSimCounter sim(o);
  QVERIFY(sim.Start());
  TPeer peer(sim.Path());
  QVERIFY(peer.ReadTick());
  QVERIFY(!peer.DrainUntilQuiet(1000)); // ends in the hang-up, not in quiet
  // DrainUntilQuiet() also gives false when its time runs out on a busy line; -2 proves that it
  // was the hang-up.
  QCOMPARE(peer.ReadByte(0), -2);
  pollfd p{peer.Fd, POLLIN, 0};
  QCOMPARE(poll(&p, 1, 0), 1);
  // poll() reports POLLHUP whether or not it was asked for.
  QVERIFY(p.revents & POLLHUP);
}

void TestSim::goesAwayAndComesBack_data() {
  QTest::addColumn<bool>("byOption");
  QTest::addColumn<bool>("reset");
  QTest::newRow("unplugged, by the option") << true << false;
  QTest::newRow("switched off and on, by the API") << false << true;
}

void TestSim::goesAwayAndComesBack() {
  QFETCH(bool, byOption);
  QFETCH(bool, reset);
  TSimOptions o = Base(20);
  o.StartCount = 1000;
  o.Cpm = 6000; // several counts a tick
  if (byOption) {
    o.AwayAfterMs = 200;
    o.AwayForMs = 4000; // long enough to be seen away on a loaded machine
    o.AwayReset = reset;
  }
  TSimCounter sim(o);
  QVERIFY(sim.Start());
  uint32_t before = 0;
  {
    // The block closes this end before the device returns. The terminal behind it is gone for
    // good, so the path has to be opened again later.
    TPeer peer(o.LinkPath);
    QVERIFY(peer.ReadTick());
    if (!byOption) {
      // At 100 counts a second this lets about 20 be added, so the check that the count passed
      // 1000 has something to see.
      QTest::qWait(200);
      sim.GoAway(4000, reset);
    }
    // The line hangs up and the link goes.
    QVERIFY(!peer.DrainUntilQuiet(3000, 5000));
    QCOMPARE(peer.ReadByte(0), -2);
    before = sim.LastCount();
    QVERIFY(before > 1000);
    QVERIFY(sim.IsAway());
    QVERIFY(!QFileInfo::exists(QString::fromStdString(o.LinkPath)));
  }
  // Back at the same path, with a terminal of its own.
  QTRY_COMPARE_WITH_TIMEOUT(sim.Returns(), 1u, 10000);
  QVERIFY(!sim.IsAway());
  TPeer peer(o.LinkPath);
  QVERIFY(peer.IsOpen());
  const std::optional<uint32_t> first = peer.ReadTick();
  QVERIFY(first);
  if (reset) {
    // Switched off and on, the device starts again from StartCount and has nothing to report for
    // the time away.
    QCOMPARE(*first, 1000u);
    QCOMPARE(sim.CountedWhileAway(), 0u);
  } else {
    // It counted on while away (6000 cpm for 4 s), and says how much.
    QVERIFY(sim.CountedWhileAway() > 200);
    // 100 counts a second for four seconds makes about 400, so the bound of 200 above is a loose
    // one. The sum must be exact: no count is lost or added twice over the gap.
    QCOMPARE(*first, before + sim.CountedWhileAway());
  }
  QVERIFY(peer.ReadTick());
  const std::vector<uint32_t> sent = sim.CountsSent();
  QVERIFY(sent.size() >= 3);
  QCOMPARE(sent.back(), sim.LastCount());
  QTest::qWait(300);
  QCOMPARE(sim.Returns(), 1u); // the option goes away once only
}

void TestSim::link() {
  std::string path = Dir.filePath("port").toStdString();
  // A link left behind that points nowhere must not stop Start(), which puts its own in its place.
  QVERIFY(symlink("/nonexistent/old", path.c_str()) == 0);
  {
    TSimOptions o = Base();
    o.LinkPath = path;
    TSimCounter sim(o);
    QVERIFY2(sim.Start(), sim.LastError().c_str());
    QCOMPARE(sim.Path(), path);
    QVERIFY(QString::fromStdString(sim.DevicePath()).startsWith("/dev/pts/"));
    QCOMPARE(QFileInfo(QString::fromStdString(path)).symLinkTarget(),
             QString::fromStdString(sim.DevicePath()));
    TPeer peer(path);
    QVERIFY(peer.ReadTick());
    QVERIFY(!sim.Start()); // already running
    sim.Stop();
    struct stat st {};
    // lstat() looks at the link itself. stat() would also fail on a link that is still there but
    // points nowhere.
    QCOMPARE(lstat(path.c_str(), &st), -1);
    sim.Stop(); // twice is harmless
  }
  {
    // The destructor removes it too.
    TSimOptions o = Base();
    o.LinkPath = path;
    auto sim = std::make_unique<TSimCounter>(o);
    QVERIFY(sim->Start());
    QVERIFY(QFileInfo(QString::fromStdString(path)).isSymLink());
    sim.reset();
    QVERIFY(!QFileInfo::exists(QString::fromStdString(path)));
    // exists() follows the link and is false for a dangling one too, so this second check is what
    // shows that the link itself is gone.
    QVERIFY(!QFileInfo(QString::fromStdString(path)).isSymLink());
  }
  {
    // A file that is not a link is left alone.
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    TSimOptions o = Base();
    o.LinkPath = path;
    TSimCounter sim(o);
    // Start() must fail with a reason rather than replace the file, whose contents are read back
    // below.
    QVERIFY(!sim.Start());
    QVERIFY(!sim.LastError().empty());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep"));
  }
  {
    // Without a link the terminal's own path is the way in.
    TSimOptions o = Base();
    o.LinkPath.clear();
    TSimCounter sim(o);
    QVERIFY(sim.Start());
    QCOMPARE(sim.Path(), sim.DevicePath());
    TPeer peer(sim.Path());
    QVERIFY(peer.ReadTick());
  }
}

// Not a counter: NMEA sentences, each in one piece and full of '.', about
// 960 bytes a second, and no answer to a request.
void TestSim::chattyDevice() {
  TSimOptions o = Base(1000);
  o.Chatty = true;
  TSimCounter sim(o);
  QVERIFY(sim.Start());
  TPeer peer(sim.Path());
  QVERIFY(peer.IsOpen());
  peer.Write("@");
  QElapsedTimer clock;
  clock.start();
  QByteArray text;
  while (clock.elapsed() < 2000) {
    // Waits up to a second, so a longer gap in the stream fails the test at the next line.
    const int b = peer.ReadByte();
    QVERIFY(b >= 0);
    text.append(char(b));
  }
  // Bytes per second: 1920 bytes in 2000 ms gives 960. The bounds leave room for a loaded machine.
  const double rate = text.size() * 1000.0 / clock.elapsed();
  QVERIFY2(rate > 700 && rate < 1200, qPrintable(QString::number(rate)));
  // An answer to the request sent at the start would begin with '@'.
  QVERIFY(!text.contains('@'));
  const QList<QByteArray> lines = text.split('\n');
  QVERIFY(lines.size() > 10);
  // The first and last pieces are left out because reading may begin or stop in the middle of a
  // sentence. Splitting at '\n' leaves the '\r' on each piece.
  for (qsizetype i = 1; i + 1 < lines.size(); ++i) { // whole sentences only
    QVERIFY2(lines[i].startsWith("$GP") && lines[i].endsWith('\r'), lines[i].constData());
    QVERIFY(lines[i].contains('.') || lines[i].startsWith("$GPGSA"));
  }
}

void TestSim::parseArguments_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<bool>("ok");
  QTest::newRow("link only") << QStringList{"--link", "/tmp/x"} << true;
  // Mixes the two ways to give a value, "--cpm 12.5" and "--interval=200", and includes a
  // hexadecimal level and the largest 32-bit start count.
  QTest::newRow("everything") << QStringList{"--link",
                                             "/tmp/x",
                                             "--trace",
                                             "/tmp/t",
                                             "--interval=200",
                                             "--cpm",
                                             "12.5",
                                             "--seed",
                                             "9",
                                             "--start",
                                             "4294967295",
                                             "--type",
                                             "2",
                                             "--revision",
                                             "12",
                                             "--average",
                                             "10",
                                             "--alarm1",
                                             "0x1234",
                                             "--alarm2",
                                             "600",
                                             "--options",
                                             "7",
                                             "--log",
                                             "1,2,65535",
                                             "--log-count",
                                             "99",
                                             "--refuse",
                                             "2",
                                             "--bad-echo",
                                             "1",
                                             "--wrong-identify",
                                             "--stray",
                                             "3",
                                             "--cut-tick",
                                             "4",
                                             "--backwards",
                                             "5",
                                             "--near-wrap",
                                             "--silent-after",
                                             "6000",
                                             "--hang-up-after",
                                             "7000",
                                             "--burst",
                                             "3",
                                             "--chatty",
                                             "--away-after",
                                             "8000",
                                             "--away-for=9000",
                                             "--away-reset"}
                              << true;
  // The arguments are valid in themselves, but a link is required.
  QTest::newRow("no link") << QStringList{"--interval", "200"} << false;
  QTest::newRow("unknown") << QStringList{"--link", "/tmp/x", "--colour", "red"} << false;
  QTest::newRow("missing value") << QStringList{"--link", "/tmp/x", "--seed"} << false;
  QTest::newRow("not a number") << QStringList{"--link", "/tmp/x", "--seed", "12a"} << false;
  QTest::newRow("negative") << QStringList{"--link", "/tmp/x", "--refuse", "-1"} << false;
  // One above what a byte holds; it must be refused and not cut down to 0. The row with record
  // 65536 does the same for 16 bits.
  QTest::newRow("byte too big") << QStringList{"--link", "/tmp/x", "--revision", "256"} << false;
  QTest::newRow("zero interval") << QStringList{"--link", "/tmp/x", "--interval", "0"} << false;
  QTest::newRow("bad record") << QStringList{"--link", "/tmp/x", "--log", "1,,2"} << false;
  QTest::newRow("record too big") << QStringList{"--link", "/tmp/x", "--log", "65536"} << false;
  QTest::newRow("flag with value") << QStringList{"--link", "/tmp/x", "--near-wrap=1"} << false;
}

void TestSim::parseArguments() {
  QFETCH(QStringList, args);
  QFETCH(bool, ok);
  std::vector<QByteArray> storage{"ostrelle-sim"};
  for (const QString &a : args)
    storage.push_back(a.toUtf8());
  // The pointers are taken after storage has its final size, because a later push_back could move
  // its elements. The first element stands where a program's name goes.
  std::vector<char *> argv;
  for (QByteArray &s : storage)
    argv.push_back(s.data());
  TSimOptions o;
  std::string error;
  QCOMPARE(ParseSimArguments(int(argv.size()), argv.data(), o, error), ok);
  // The error text is set exactly when parsing fails: empty on success, never empty on refusal.
  QCOMPARE(error.empty(), ok);
  if (!ok)
    return;
  QCOMPARE(o.LinkPath, std::string("/tmp/x"));
  // Of the rows that succeed, just "link only" has two arguments; the other goes on to the full
  // list of values.
  if (args.size() == 2) {
    // Defaults, and a log to download.
    QCOMPARE(o.TickIntervalMs, 1000);
    QCOMPARE(int(o.Revision), 13);
    QCOMPARE(o.LogRecords.size(), size_t(10));
    QCOMPARE(o.AwayAfterMs, -1); // never goes away
    return;
  }
  QCOMPARE(o.TracePath, std::string("/tmp/t"));
  QCOMPARE(o.TickIntervalMs, 200);
  QCOMPARE(o.Cpm, 12.5);
  QCOMPARE(o.Seed, 9u);
  QCOMPARE(o.StartCount, 4294967295u);
  QCOMPARE(int(o.DeviceType), 2);
  QCOMPARE(int(o.Revision), 12);
  QCOMPARE(int(o.AverageTime), 10);
  QCOMPARE(int(o.AlarmLevel1), 0x1234);
  QCOMPARE(int(o.AlarmLevel2), 600);
  QCOMPARE(int(o.Options), 7);
  // The outer parentheses keep the macro from taking the commas inside the braces as separators
  // between its own arguments.
  QCOMPARE(o.LogRecords, (std::vector<uint16_t>{1, 2, 65535}));
  QCOMPARE(o.LogCountOverride, 99);
  QCOMPARE(o.RefuseCount, 2);
  QCOMPARE(o.BadEchoCount, 1);
  QVERIFY(o.WrongIdentify);
  QCOMPARE(o.StrayBytes, 3);
  QCOMPARE(o.CutTickAfter, 4);
  QCOMPARE(o.BackwardsAfter, 5);
  QVERIFY(o.NearWrap);
  QCOMPARE(o.SilentAfterMs, 6000);
  QCOMPARE(o.HangUpAfterMs, 7000);
  QCOMPARE(o.BurstTicks, 3);
  QVERIFY(o.Chatty);
  QCOMPARE(o.AwayAfterMs, 8000);
  QCOMPARE(o.AwayForMs, 9000);
  QVERIFY(o.AwayReset);
}

QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
