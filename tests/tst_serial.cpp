// The serial layer on real pseudo-terminals: the test holds the master side and
// plays the device; the layer opens the slave path (or a link to it).
#include "device/Serial.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <climits>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// One pseudo-terminal. The slave stays open here too, so that the terminal
// keeps its settings and never hangs up while the layer opens and closes it.
struct TPty {
  int Master = -1;
  int Slave = -1;
  std::string Path;

  TPty() {
    char name[128] = {};
    if (::openpty(&Master, &Slave, name, nullptr, nullptr) != 0)
      return;
    Path = name;
    termios tio{};
    ::tcgetattr(Slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(Slave, TCSANOW, &tio);
  }
  ~TPty() {
    CloseMaster();
    CloseFd(Slave);
  }
  TPty(const TPty &) = delete;
  TPty &operator=(const TPty &) = delete;

  bool Ok() const { return Master >= 0 && Slave >= 0; }
  void CloseMaster() { CloseFd(Master); }
  static void CloseFd(int &fd) {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
  }

  bool Send(const std::vector<uint8_t> &bytes) const {
    return ::write(Master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  // What the layer wrote, waiting up to waitMs for the first byte.
  std::vector<uint8_t> Received(int waitMs = 1000) const {
    std::vector<uint8_t> bytes;
    pollfd fd{Master, POLLIN, 0};
    while (::poll(&fd, 1, bytes.empty() ? waitMs : 50) > 0) {
      uint8_t buffer[512];
      const ssize_t n = ::read(Master, buffer, sizeof buffer);
      if (n <= 0)
        break;
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
  }

  termios Settings() const {
    termios tio{};
    ::tcgetattr(Slave, &tio);
    return tio;
  }
};

// Closes the port at the end of a test, whatever way the test ends.
struct TOpenPort {
  int32_t Port;
  explicit TOpenPort(int32_t port) : Port(port) {}
  ~TOpenPort() { ClosePort(Port); }
};

// A failed check returns early: the reader still ends, and before the port
// is closed.
struct TReaderGuard {
  std::thread &Reader;
  int32_t Port;
  ~TReaderGuard() {
    if (Reader.joinable()) {
      AbortPort(Port);
      Reader.join();
    }
  }
};

int32_t Open(int32_t port) {
  return OpenPort(port, 4096, 1024);
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int v : values)
    bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

class TestSerial : public QObject {
  Q_OBJECT

private:
  // Every operation but OpenPort gives its value for a port that is not usable.
  static void VerifyNotUsable(int32_t port) {
    uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    QCOMPARE(CheckPort(port), 1);
    QCOMPARE(ConfigurePort(port, DefaultPortMode), 1);
    QCOMPARE(SetReadTimeout(port, 100), 1);
    QCOMPARE(SetWriteTimeout(port, 100), 1);
    QCOMPARE(GetBytesWaiting(port), 0);
    QCOMPARE(ReadBlock(port, buffer, 4), 0);
    QCOMPARE(buffer[0], uint8_t(0xAA));
    QCOMPARE(ReadByte(port), 0); // 0, not the -1 of a time-out
    QCOMPARE(WriteByte(port, 'x'), 0);
    QCOMPARE(PurgeInput(port), 1);
    QCOMPARE(AbortPort(port), 1);
    QCOMPARE(ClosePort(port), 1);
  }

private slots:
  void badPortNumbers_data() {
    QTest::addColumn<int>("port");
    QTest::newRow("0") << 0;
    QTest::newRow("-1") << -1;
    QTest::newRow("257") << 257;
    QTest::newRow("INT_MIN") << INT_MIN;
    QTest::newRow("INT_MAX") << INT_MAX;
  }
  void badPortNumbers() {
    QFETCH(int, port);
    QCOMPARE(OpenPort(port, 4096, 1024), 1);
    VerifyNotUsable(port);
    QCOMPARE(PortName(port), std::string());
  }

  void portNumbersAreStable() {
    const int32_t a = PortNumberFromName("/dev/ostrelle-test-a");
    const int32_t b = PortNumberFromName("/dev/ostrelle-test-b");
    QVERIFY(a >= 1 && a <= MaxPortNumber);
    QVERIFY(b >= 1 && b <= MaxPortNumber);
    QVERIFY(a != b);
    QCOMPARE(PortNumberFromName("/dev/ostrelle-test-a"), a);
    QCOMPARE(PortNumberFromName("/dev/ostrelle-test-b"), b);
    QCOMPARE(PortName(a), std::string("/dev/ostrelle-test-a"));
    QCOMPARE(PortName(b), std::string("/dev/ostrelle-test-b"));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, PortNumberFromName(""));
  }

  void registeredButClosedPortIsNotUsable() {
    VerifyNotUsable(PortNumberFromName("/dev/ostrelle-test-never-opened"));
  }

  void openRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("regular file") << "file";
    QTest::newRow("directory") << "directory";
  }
  void openRefused() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("port");
    if (kind == "file") {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("not a terminal");
    } else if (kind == "directory") {
      QVERIFY(QDir(dir.path()).mkdir("port"));
    }
    const int32_t port = PortNumberFromName(path.toStdString());
    TOpenPort guard(port);
    QCOMPARE(Open(port), 3);
    QCOMPARE(CheckPort(port), 1);
    QCOMPARE(Open(port), 3); // still closed, and still refused

    // Once the path leads to a terminal, the same number opens.
    TPty pty;
    QVERIFY(pty.Ok());
    if (kind == "directory")
      QVERIFY(QDir(path).removeRecursively());
    else
      QFile::remove(path);
    QVERIFY(QFile::link(QString::fromStdString(pty.Path), path));
    QCOMPARE(Open(port), 0);
    QCOMPARE(CheckPort(port), 0);
  }

  void openTwiceKeepsFirstHandle() {
    TPty pty;
    QVERIFY(pty.Ok());
    const int32_t port = PortNumberFromName(pty.Path);
    TOpenPort guard(port);
    QCOMPARE(Open(port), 0);
    QCOMPARE(ConfigurePort(port, 9), 0); // 19200 baud
    QCOMPARE(SetReadTimeout(port, 100), 0);

    QCOMPARE(Open(port), 2);
    QCOMPARE(CheckPort(port), 0);
    // Neither the line settings nor the time-out went back to the defaults.
    const termios tio = pty.Settings();
    QCOMPARE(cfgetospeed(&tio), speed_t(B19200));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(ReadByte(port), -1);
    QVERIFY2(timer.elapsed() < 700, qPrintable(QString::number(timer.elapsed())));
    // The handle still works.
    QVERIFY(pty.Send(Bytes({0x42})));
    QCOMPARE(ReadByte(port), 0x42);
  }

  void heldElsewhere() {
    TPty pty;
    QVERIFY(pty.Ok());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("link");
    QVERIFY(QFile::link(QString::fromStdString(pty.Path), link));
    const int32_t port = PortNumberFromName(pty.Path);
    const int32_t linkPort = PortNumberFromName(link.toStdString());
    QVERIFY(port != linkPort);

    // A second copy of the program holds the device.
    int result[2];
    int release[2];
    QCOMPARE(::pipe(result), 0);
    QCOMPARE(::pipe(release), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
      ::close(result[0]);
      ::close(release[1]);
      const char opened = static_cast<char>(Open(port));
      [[maybe_unused]] ssize_t n = ::write(result[1], &opened, 1);
      char none;
      n = ::read(release[0], &none, 1); // until the parent lets go
      ::_exit(0);
    }
    ::close(result[1]);
    ::close(release[0]);
    struct TChild {
      pid_t Pid;
      int Release;
      void End() {
        if (Pid > 0) {
          ::close(Release);
          ::waitpid(Pid, nullptr, 0);
          Pid = -1;
        }
      }
      ~TChild() { End(); }
    } holder{child, release[1]};
    char opened = -1;
    QCOMPARE(::read(result[0], &opened, 1), ssize_t(1));
    ::close(result[0]);
    QCOMPARE(int(opened), 0);

    TOpenPort guard(port);
    TOpenPort linkGuard(linkPort);
    QCOMPARE(Open(port), 3);
    QCOMPARE(CheckPort(port), 1);
    QCOMPARE(Open(linkPort), 3);

    holder.End();
    QCOMPARE(Open(port), 0);
    // This program now holds it; the device under its other name stays shut.
    QCOMPARE(Open(linkPort), 3);
    QCOMPARE(ClosePort(port), 0);
    QCOMPARE(Open(linkPort), 0);
  }

  void lineSettingsAfterOpen() {
    TPty pty;
    QVERIFY(pty.Ok());
    termios tio = pty.Settings();
    tio.c_cflag |= CSTOPB | CRTSCTS | PARODD | CMSPAR | HUPCL;
    tio.c_cflag &= ~(CLOCAL | CREAD);
    tio.c_iflag |= IXON | IXOFF | ICRNL | INLCR | ISTRIP | INPCK;
    tio.c_oflag |= OPOST | ONLCR;
    tio.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 5;
    cfsetspeed(&tio, B115200);
    QCOMPARE(tcsetattr(pty.Slave, TCSANOW, &tio), 0);

    const int32_t port = PortNumberFromName(pty.Path);
    TOpenPort guard(port);
    QCOMPARE(Open(port), 0);
    tio = pty.Settings();
    QCOMPARE(cfgetospeed(&tio), speed_t(B9600));
    QCOMPARE(cfgetispeed(&tio), speed_t(B9600));
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(tio.c_cflag & (PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(tio.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    QCOMPARE(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP | INPCK), tcflag_t(0));
    QCOMPARE(tio.c_oflag & OPOST, tcflag_t(0));
    QCOMPARE(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
    QCOMPARE(int(tio.c_cc[VMIN]), 0);
    QCOMPARE(int(tio.c_cc[VTIME]), 0);
  }

  // A pseudo-terminal always runs 8 data bits without a parity bit, so the
  // parity rows look at the flags that it does keep.
  void configurePort_data() {
    QTest::addColumn<uint>("mode");
    QTest::addColumn<int>("result");
    QTest::addColumn<uint>("speed");
    QTest::addColumn<uint>("cflags"); // of PARODD, CMSPAR, CSTOPB, CRTSCTS
    QTest::addColumn<uint>("iflags"); // of INPCK, IXON, IXOFF
    const uint flow = CRTSCTS;
    const uint soft = IXON | IXOFF;
    QTest::newRow("nothing") << 0u << 0 << uint(B9600) << 0u << 0u;
    QTest::newRow("110 baud") << 0x1u << 0 << uint(B110) << 0u << 0u;
    QTest::newRow("4800 baud") << 0x6u << 0 << uint(B4800) << 0u << 0u;
    QTest::newRow("57600 baud") << 0xCu << 0 << uint(B57600) << 0u << 0u;
    QTest::newRow("115200 baud") << 0xDu << 0 << uint(B115200) << 0u << 0u;
    QTest::newRow("14400 baud") << 0x8u << 2 << uint(B9600) << 0u << 0u;
    QTest::newRow("56000 baud") << 0xBu << 2 << uint(B9600) << 0u << 0u;
    QTest::newRow("128000 baud") << 0xEu << 2 << uint(B9600) << 0u << 0u;
    QTest::newRow("256000 baud") << 0xFu << 2 << uint(B9600) << 0u << 0u;
    QTest::newRow("1.5 stop bits") << 0x20u << 0 << uint(B9600) << uint(CSTOPB) << 0u;
    QTest::newRow("2 stop bits") << 0x30u << 0 << uint(B9600) << uint(CSTOPB) << 0u;
    QTest::newRow("odd") << 0x200u << 0 << uint(B9600) << uint(PARODD) << uint(INPCK);
    QTest::newRow("even") << 0x300u << 0 << uint(B9600) << 0u << uint(INPCK);
    QTest::newRow("mark") << 0x400u << 0 << uint(B9600) << uint(PARODD | CMSPAR) << uint(INPCK);
    QTest::newRow("space") << 0x500u << 0 << uint(B9600) << uint(CMSPAR) << uint(INPCK);
    QTest::newRow("parity 6") << 0x600u << 2 << uint(B9600) << 0u << 0u;
    QTest::newRow("4 data bits") << 0x1000u << 2 << uint(B9600) << 0u << 0u;
    QTest::newRow("data bits 6") << 0x6000u << 2 << uint(B9600) << 0u << 0u;
    QTest::newRow("CTS flow") << 0x1000000u << 0 << uint(B9600) << flow << 0u;
    QTest::newRow("CTS flow on and off") << 0x3000000u << 0 << uint(B9600) << 0u << 0u;
    QTest::newRow("DSR flow") << 0x4000000u << 0 << uint(B9600) << 0u << 0u;
    QTest::newRow("XON/XOFF") << 0x10000000u << 0 << uint(B9600) << 0u << soft;
    QTest::newRow("XON/XOFF 3") << 0x30000000u << 0 << uint(B9600) << 0u << 0u;
    QTest::newRow("DTR handshake") << 0x30000u << 2 << uint(B9600) << 0u << 0u;
    QTest::newRow("RTS handshake") << 0x300000u << 0 << uint(B9600) << flow << 0u;
    QTest::newRow("RTS toggle") << 0x400000u << 2 << uint(B9600) << 0u << 0u;
    QTest::newRow("everything") << 0x1122523Du << 0 << uint(B115200) << uint(CSTOPB | PARODD | flow)
                                << uint(INPCK | soft);
    QTest::newRow("rejected field keeps the rest") << 0x1000133Du << 2 << uint(B9600) << 0u << 0u;
  }
  void configurePort() {
    QFETCH(uint, mode);
    QFETCH(int, result);
    QFETCH(uint, speed);
    QFETCH(uint, cflags);
    QFETCH(uint, iflags);
    TPty pty;
    QVERIFY(pty.Ok());
    const int32_t port = PortNumberFromName(pty.Path);
    TOpenPort guard(port);
    QCOMPARE(Open(port), 0);
    QCOMPARE(ConfigurePort(port, mode), result);
    const termios tio = pty.Settings();
    QCOMPARE(uint(cfgetospeed(&tio)), speed);
    QCOMPARE(uint(tio.c_cflag & (PARODD | CMSPAR | CSTOPB | CRTSCTS)), cflags);
    QCOMPARE(uint(tio.c_iflag & (INPCK | IXON | IXOFF)), iflags);
    QCOMPARE(tio.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(0)); // still raw
  }

  void modeZeroKeepsSettings() {
    TPty pty;
    QVERIFY(pty.Ok());
    const int32_t port = PortNumberFromName(pty.Path);
    TOpenPort guard(port);
    QCOMPARE(Open(port), 0);
    // 57600 baud, 2 stop bits, odd parity, CTS and XON/XOFF flow
    QCOMPARE(ConfigurePort(port, 0x1100023Cu), 0);
    const termios before = pty.Settings();
    QCOMPARE(ConfigurePort(port, 0), 0);
    const termios after = pty.Settings();
    QCOMPARE(after.c_cflag, before.c_cflag);
    QCOMPARE(after.c_iflag, before.c_iflag);
    QCOMPARE(after.c_oflag, before.c_oflag);
    QCOMPARE(after.c_lflag, before.c_lflag);
    QCOMPARE(cfgetospeed(&after), speed_t(B57600));
  }

  void readTimeout_data() {
    QTest::addColumn<int>("timeout");
    QTest::addColumn<bool>("block");
    QTest::newRow("byte, 100 ms") << 100 << false;
    QTest::newRow("byte, 250 ms") << 250 << false;
    QTest::newRow("block, 150 ms") << 150 << true;
  }
  void readTimeout() {
    QFETCH(int, timeout);
    QFETCH(bool, block);
    TPty pty;
    QVERIFY(pty.Ok());
    const int32_t port = PortNumberFromName(pty.Path);
    TOpenPort guard(port);
    QCOMPARE(Open(port), 0);
    QCOMPARE(SetReadTimeout(port, uint32_t(timeout)), 0);
    QElapsedTimer timer;
    timer.start();
    if (block) {
      uint8_t buffer[4] = {};
      QCOMPARE(ReadBlock(port, buffer, 4), 0);
    } else {
      QCOMPARE(ReadByte(port), -1);
    }
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(elapsed >= timeout - 5 && elapsed < timeout + 500,
             qPrintable(QString::number(elapsed)));
  }

  void readBlockTakesWhatArrived_data() {
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("asked");
    QTest::newRow("fewer than asked") << 3 << 8;
    QTest::newRow("exactly") << 5 << 5;
    QTest::newRow("more than asked") << 10 << 4;
  }
  void readBlockTakesWhatArrived() {
    QFETCH(int, sent);
    QFETCH(int, asked);
    TPty pty;
    QVERIFY(pty.Ok());
    const int32_t port = PortNumberFromName(pty.Path);
    TOpenPort guard(port);
    QCOMPARE(Open(port), 0);
    QCOMPARE(SetReadTimeout(port, 150), 0);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < sent; ++i)
      bytes.push_back(uint8_t(0xF0 + i));
    QVERIFY(pty.Send(bytes));

    std::vector<uint8_t> buffer(size_t(asked) + 4, 0xAA);
    const int expected = std::min(sent, asked);
    QCOMPARE(ReadBlock(port, buffer.data(), asked), expected);
    for (int i = 0; i < expected; ++i)
      QCOMPARE(buffer[size_t(i)], bytes[size_t(i)]);
    for (size_t i = size_t(expected); i < buffer.size(); ++i)
      QCOMPARE(buffer[i], uint8_t(0xAA)); // nothing written past what was read
    // What was not asked for is still there, in order.
    for (int i = expected; i < sent; ++i)
      QCOMPARE(ReadByte(port), int(bytes[size_t(i)]));
    QCOMPARE(ReadByte(port), -1);
  }

  // Bytes that keep coming within the time-out are all collected; the read
  // still ends once the time-out has passed since it began.
  void bytesJustInTime() {
    TPty pty;
    QVERIFY(pty.Ok());
    const int32_t port = PortNumberFromName(pty.Path);
    TOpenPort guard(port);
    QCOMPARE(Open(port), 0);
    QCOMPARE(SetReadTimeout(port, 400), 0);

    std::thread writer([&pty] {
      for (int b : {0x11, 0x22, 0x33}) {
        Sleep(100);
        pty.Send(Bytes({b}));
      }
    });
    QElapsedTimer timer;
    timer.start();
    uint8_t buffer[3] = {};
    const int32_t got = ReadBlock(port, buffer, 3);
    const qint64 elapsed = timer.elapsed();
    writer.join();
    QCOMPARE(got, 3);
    QCOMPARE(buffer[2], uint8_t(0x33));
    QVERIFY2(elapsed < 390, qPrintable(QString::number(elapsed))); // ended by the last byte

    // The second byte follows the first within the time-out, but too long
    // after the read began.
    std::thread late([&pty] {
      Sleep(300);
      pty.Send(Bytes({0x44}));
      Sleep(250);
      pty.Send(Bytes({0x55}));
    });
    timer.start();
    const int32_t gotLate = ReadBlock(port, buffer, 2);
    const qint64 elapsedLate = timer.elapsed();
    late.join();
    QCOMPARE(gotLate, 1);
    QCOMPARE(buffer[0], uint8_t(0x44));
    QVERIFY2(elapsedLate >= 390 && elapsedLate < 530, qPrintable(QString::number(elapsedLate)));
    QCOMPARE(ReadByte(port), 0x55); // the late byte is not lost
  }

  void bytesWaitingAndPurge() {
    TPty pty;
    QVERIFY(pty.Ok());
    const int32_t port = PortNumberFromName(pty.Path);
    TOpenPort guard(port);
    QCOMPARE(Open(port), 0);
    QCOMPARE(SetReadTimeout(port, 100), 0);
    QCOMPARE(GetBytesWaiting(port), 0);
    QVERIFY(pty.Send(Bytes({1, 2, 3, 4, 5})));
    QTRY_COMPARE_WITH_TIMEOUT(GetBytesWaiting(port), 5, 2000);
    QCOMPARE(ReadByte(port), 1);
    QCOMPARE(GetBytesWaiting(port), 4);

    QCOMPARE(PurgeInput(port), 0);
    QCOMPARE(GetBytesWaiting(port), 0);
    QCOMPARE(ReadByte(port), -1);
    // Input that arrives after the purge is kept.
    QVERIFY(pty.Send(Bytes({0x7A})));
    QCOMPARE(ReadByte(port), 0x7A);
  }

  // No byte value is translated, swallowed or used as a control character in
  // either direction (CR, LF, XON, XOFF, ^C, EOF, DEL, 0xFF ...).
  void allByteValuesPassUnchanged() {
    TPty pty;
    QVERIFY(pty.Ok());
    const int32_t port = PortNumberFromName(pty.Path);
    TOpenPort guard(port);
    QCOMPARE(Open(port), 0);
    QCOMPARE(SetReadTimeout(port, 300), 0);
    std::vector<uint8_t> all;
    for (int i = 0; i < 256; ++i)
      all.push_back(uint8_t(i));

    QVERIFY(pty.Send(all));
    std::vector<uint8_t> read(256, 0);
    QCOMPARE(ReadBlock(port, read.data(), 256), 256);
    QCOMPARE(read, all);

    for (uint8_t b : all)
      QCOMPARE(WriteByte(port, b), 1);
    std::vector<uint8_t> received;
    while (received.size() < all.size()) {
      const std::vector<uint8_t> more = pty.Received();
      if (more.empty())
        break;
      received.insert(received.end(), more.begin(), more.end());
    }
    QCOMPARE(received, all);
  }

  void writeTimeout() {
    TPty pty;
    QVERIFY(pty.Ok());
    const int32_t port = PortNumberFromName(pty.Path);
    TOpenPort guard(port);
    QCOMPARE(Open(port), 0);
    QCOMPARE(SetWriteTimeout(port, 100), 0);
    // Nobody reads the master: the terminal's output fills up, and then a
    // write gives up after the time-out.
    QElapsedTimer timer;
    qint64 lastWrite = 0;
    int written = 0;
    for (; written < 10'000'000; ++written) {
      timer.start();
      if (WriteByte(port, 'w') != 1)
        break;
    }
    lastWrite = timer.elapsed();
    QVERIFY(written > 0);
    QVERIFY(written < 10'000'000);
    QVERIFY2(lastWrite >= 95 && lastWrite < 600, qPrintable(QString::number(lastWrite)));
    // Once the other side reads, writing goes on.
    QVERIFY(!pty.Received().empty());
    QCOMPARE(WriteByte(port, 'w'), 1);
  }

  void abortEndsBlockedRead() {
    TPty pty;
    QVERIFY(pty.Ok());
    const int32_t port = PortNumberFromName(pty.Path);
    TOpenPort guard(port);
    QCOMPARE(Open(port), 0);
    QCOMPARE(SetReadTimeout(port, 5000), 0);

    std::atomic<int> result{-2};
    std::thread reader([&] { result = ReadByte(port); });
    Sleep(100); // the reader is blocked by now
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(AbortPort(port), 0);
    reader.join();
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(result.load(), -1);

    // Every later read and write returns at once without data, even with
    // input waiting, until the port is closed.
    QVERIFY(pty.Send(Bytes({0x2E, 1, 2, 3, 4})));
    QTRY_COMPARE_WITH_TIMEOUT(GetBytesWaiting(port), 5, 2000);
    timer.start();
    QCOMPARE(ReadByte(port), -1);
    uint8_t buffer[4] = {};
    QCOMPARE(ReadBlock(port, buffer, 4), 0);
    QCOMPARE(WriteByte(port, 'x'), 0);
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(pty.Received(50).empty());

    // A new open starts afresh.
    QCOMPARE(ClosePort(port), 0);
    QCOMPARE(Open(port), 0);
    QCOMPARE(ReadByte(port), 0x2E);
  }

  // The disconnect order: a reader blocked in the middle of a tick message
  // is woken by AbortPort, keeps what had arrived, and has ended before the
  // port is closed (the descriptor is never closed under a read).
  void abortEndsBlockedBlockReadBeforeClose() {
    TPty pty;
    QVERIFY(pty.Ok());
    const int32_t port = PortNumberFromName(pty.Path);
    TOpenPort guard(port);
    QCOMPARE(Open(port), 0);
    QCOMPARE(SetReadTimeout(port, 5000), 0);
    QVERIFY(pty.Send(Bytes({7, 0})));
    QTRY_COMPARE_WITH_TIMEOUT(GetBytesWaiting(port), 2, 2000);
    std::atomic<int> got{-2};
    uint8_t buffer[4] = {};
    std::thread reader([&] { got = ReadBlock(port, buffer, 4); });
    TReaderGuard readerGuard{reader, port};
    // Once the reader has taken the two bytes it waits for the other two.
    QTRY_COMPARE_WITH_TIMEOUT(GetBytesWaiting(port), 0, 2000);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(AbortPort(port), 0);
    reader.join();
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(got.load(), 2);
    QCOMPARE(buffer[0], uint8_t(7));
    QCOMPARE(ClosePort(port), 0);
    QCOMPARE(ReadByte(port), 0);
  }

  void hangUpEndsRead() {
    TPty pty;
    QVERIFY(pty.Ok());
    const int32_t port = PortNumberFromName(pty.Path);
    TOpenPort guard(port);
    QCOMPARE(Open(port), 0);
    QCOMPARE(SetReadTimeout(port, 3000), 0);
    QVERIFY(pty.Send(Bytes({9})));
    QTRY_COMPARE_WITH_TIMEOUT(GetBytesWaiting(port), 1, 2000);
    pty.CloseMaster();
    QElapsedTimer timer;
    timer.start();
    uint8_t buffer[4] = {};
    const int32_t got = ReadBlock(port, buffer, 4);
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(got <= 1);
    QCOMPARE(ReadByte(port), -1);
    QCOMPARE(ClosePort(port), 0);
  }

  void closeTwice() {
    TPty pty;
    QVERIFY(pty.Ok());
    const int32_t port = PortNumberFromName(pty.Path);
    QCOMPARE(Open(port), 0);
    QCOMPARE(ClosePort(port), 0);
    VerifyNotUsable(port); // includes the second ClosePort, which gives 1

    // The device is free again for anyone, under any name.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("link");
    QVERIFY(QFile::link(QString::fromStdString(pty.Path), link));
    const int32_t linkPort = PortNumberFromName(link.toStdString());
    TOpenPort guard(linkPort);
    QCOMPARE(Open(linkPort), 0);
  }

  // Runs last: it uses up the numbers left.
  void numbersRunOut() {
    int32_t last = 0;
    int named = 0;
    try {
      for (; named <= MaxPortNumber; ++named)
        last = PortNumberFromName("/dev/ostrelle-test-many-" + std::to_string(named));
      QFAIL("more than 256 names got a number");
    } catch (const std::invalid_argument &) {
    }
    QVERIFY(named < MaxPortNumber);
    QVERIFY(last >= 1 && last <= MaxPortNumber);
    // Names that have a number keep it.
    QCOMPARE(PortNumberFromName("/dev/ostrelle-test-many-0"),
             PortNumberFromName("/dev/ostrelle-test-many-0"));
    QCOMPARE(PortName(last), "/dev/ostrelle-test-many-" + std::to_string(named - 1));
  }
};

QTEST_GUILESS_MAIN(TestSerial)
#include "tst_serial.moc"
