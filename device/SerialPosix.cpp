// The serial layer on POSIX terminals (termios). A port number stands for a
// device path registered by PortNumberFromName; reads and writes wait with
// poll() so that the time-outs and AbortPort work on any terminal device.
#include "device/Serial.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

struct TPortEntry {
  // Set last by OpenPort and cleared last by ClosePort, so that a thread that
  // sees it set also sees the descriptors below.
  std::atomic<int32_t> Open{0};
  std::atomic<int> Fd{-1};
  // A pipe that AbortPort writes to: its read end wakes every poll() on the port.
  std::atomic<int> AbortRead{-1};
  std::atomic<int> AbortWrite{-1};
  std::atomic<bool> Aborted{false};
  // Changed by the user-interface thread while the reader thread may be blocked
  // in a read; a read takes the value once when it begins.
  std::atomic<uint32_t> ReadTimeoutMs{1000};
  std::atomic<uint32_t> WriteTimeoutMs{1000};
};

TPortEntry PortTable[MaxPortNumber + 1];
std::string PortPaths[MaxPortNumber + 1];
// Written and read by the user-interface thread only, as OpenPort is.
TPortError OpenErrors[MaxPortNumber + 1];

TPortError ErrorFromErrno(int error) {
  switch (error) {
  case ENOENT:
  case ENODEV:
  case ENXIO:
  case ENOTDIR:
    return TPortError::NoSuchDevice;
  case EACCES:
  case EPERM:
  case EROFS:
    return TPortError::PermissionDenied;
  case EBUSY:
  case EWOULDBLOCK:
    return TPortError::Busy;
  default:
    return TPortError::Other;
  }
}

int32_t OpenFailed(int32_t port, int32_t result, TPortError error) {
  OpenErrors[port] = error;
  return result;
}

bool InRange(int32_t port) {
  return port >= 1 && port <= MaxPortNumber;
}

void CloseFd(int fd) {
  if (fd >= 0)
    ::close(fd);
}

void Signal(int fd) {
  const char one = 1;
  // A full pipe is signalled already, so the result does not matter.
  [[maybe_unused]] const ssize_t n = ::write(fd, &one, 1);
}

bool MakePipe(int fds[2]) {
  if (::pipe(fds) != 0)
    return false;
  for (int i = 0; i < 2; ++i) {
    if (::fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0 ||
        ::fcntl(fds[i], F_SETFL, ::fcntl(fds[i], F_GETFL) | O_NONBLOCK) != 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return false;
    }
  }
  return true;
}

// Milliseconds for poll() until the deadline; -1 (wait without limit) when there
// is none. Returns false once the deadline has passed.
bool PollWait(bool limited, Clock::time_point deadline, int &wait) {
  if (!limited) {
    wait = -1;
    return true;
  }
  const auto left = std::chrono::ceil<Millis>(deadline - Clock::now()).count();
  if (left <= 0)
    return false;
  wait = static_cast<int>(std::min<long long>(left, INT_MAX));
  return true;
}

// A time-out of 0 means no time-out, as with all-zero time-outs on Windows.
Clock::time_point Deadline(Clock::time_point from, uint32_t ms) {
  return from + Millis(ms);
}

// Reads up to count bytes under the port's read time-out: the read ends when all
// have arrived, when the time-out passes since the read began or since the last
// byte, on a line failure, or on AbortPort.
int32_t ReadInto(TPortEntry &entry, uint8_t *buffer, int32_t count) {
  const int fd = entry.Fd.load();
  const int abortFd = entry.AbortRead.load();
  const uint32_t timeout = entry.ReadTimeoutMs.load();
  const auto start = Clock::now();
  auto deadline = Deadline(start, timeout);
  bool hungUp = false;
  int32_t got = 0;
  while (got < count && !entry.Aborted.load()) {
    const ssize_t n = ::read(fd, buffer + got, static_cast<size_t>(count - got));
    if (n > 0) {
      got += static_cast<int32_t>(n);
      deadline = std::min(deadline, Deadline(Clock::now(), timeout));
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      break; // EIO after a hang-up and the like: the line is gone
    if (hungUp)
      break; // what was left has been read
    int wait = 0;
    if (!PollWait(timeout != 0, deadline, wait))
      break;
    pollfd fds[2] = {{fd, POLLIN, 0}, {abortFd, POLLIN, 0}};
    const int r = ::poll(fds, 2, wait);
    if (r < 0 && errno == EINTR)
      continue;
    if (r < 0 || fds[1].revents != 0)
      break;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
      hungUp = true; // read once more for bytes that came before it
  }
  return got;
}

int32_t WriteOne(TPortEntry &entry, uint8_t byte) {
  const int fd = entry.Fd.load();
  const int abortFd = entry.AbortRead.load();
  const uint32_t timeout = entry.WriteTimeoutMs.load();
  const auto deadline = Deadline(Clock::now(), timeout);
  bool hungUp = false;
  while (!entry.Aborted.load()) {
    const ssize_t n = ::write(fd, &byte, 1);
    if (n == 1)
      return 1;
    if (n < 0 && errno == EINTR)
      continue;
    if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || hungUp)
      return 0;
    int wait = 0;
    if (!PollWait(timeout != 0, deadline, wait))
      return 0;
    pollfd fds[2] = {{fd, POLLOUT, 0}, {abortFd, POLLIN, 0}};
    const int r = ::poll(fds, 2, wait);
    if (r < 0 && errno == EINTR)
      continue;
    if (r < 0 || fds[1].revents != 0)
      return 0;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
      hungUp = true;
  }
  return 0;
}

speed_t BaudConstant(uint32_t index, bool &ok) {
  ok = true;
  switch (index) {
  case 1:
    return B110;
  case 2:
    return B300;
  case 3:
    return B600;
  case 4:
    return B1200;
  case 5:
    return B2400;
  case 6:
    return B4800;
  case 7:
    return B9600;
  case 9:
    return B19200;
  case 10:
    return B38400;
  case 12:
    return B57600;
  case 13:
    return B115200;
  default:
    // 14400, 56000, 128000 and 256000 baud have no termios speed.
    ok = false;
    return B0;
  }
}

void SetModemLine(int fd, int line, uint32_t index) {
  // A pseudo-terminal has no modem lines; failing here is not an error.
  if (index == 1)
    ::ioctl(fd, TIOCMBIC, &line);
  else if (index == 2)
    ::ioctl(fd, TIOCMBIS, &line);
}

} // namespace

int32_t CheckPort(int32_t port) {
  if (!InRange(port))
    return 1;
  return PortTable[port].Open.load() == 0 ? 1 : 0;
}

int32_t OpenPort(int32_t port, int32_t inQueue, int32_t outQueue) {
  (void)inQueue; // terminal queue sizes cannot be set
  (void)outQueue;
  if (!InRange(port))
    return 1;
  TPortEntry &entry = PortTable[port];
  if (entry.Open.load() != 0)
    return OpenFailed(port, 2, TPortError::Busy);
  const std::string &path = PortPaths[port];
  if (path.empty())
    return OpenFailed(port, 3, TPortError::NoSuchDevice);
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return OpenFailed(port, 3, ErrorFromErrno(errno));
  // Exclusive like a Windows COM port: the lock keeps out other holders, root
  // included, and the same device under another path; TIOCEXCL keeps out
  // programs that open the terminal without locking it.
  int abortFds[2] = {-1, -1};
  TPortError error = TPortError::None;
  if (!::isatty(fd))
    error = TPortError::NotATerminal;
  else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0)
    error = ErrorFromErrno(errno);
  else if (!MakePipe(abortFds))
    error = TPortError::Other;
  if (error != TPortError::None) {
    ::close(fd);
    return OpenFailed(port, 3, error);
  }
  OpenErrors[port] = TPortError::None;
  entry.Fd.store(fd);
  entry.AbortRead.store(abortFds[0]);
  entry.AbortWrite.store(abortFds[1]);
  entry.Aborted.store(false);
  entry.Open.store(1);
  ConfigurePort(port, DefaultPortMode);
  SetReadTimeout(port, 1000);
  SetWriteTimeout(port, 1000);
  return 0;
}

int32_t ConfigurePort(int32_t port, uint32_t mode) {
  if (CheckPort(port) != 0)
    return 1;
  const int fd = PortTable[port].Fd.load();
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0)
    return 2;

  // The reads rely on raw input that poll() reports byte by byte.
  tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
  tio.c_oflag &= ~OPOST;
  tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;

  if (const uint32_t baud = mode & 0xF; baud != 0) {
    bool ok = false;
    const speed_t speed = BaudConstant(baud, ok);
    if (!ok || ::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0)
      return 2;
  }

  if (const uint32_t stop = (mode >> 4) & 0x3; stop == 1)
    tio.c_cflag &= ~CSTOPB;
  else if (stop != 0)
    tio.c_cflag |= CSTOPB; // 1.5 stop bits become 2

  if (const uint32_t parity = (mode >> 8) & 0x7; parity != 0) {
#ifdef CMSPAR
    tio.c_cflag &= ~CMSPAR;
#endif
    switch (parity) {
    case 1:
      tio.c_cflag &= ~(PARENB | PARODD);
      tio.c_iflag &= ~INPCK;
      break;
    case 2:
      tio.c_cflag |= PARENB | PARODD;
      tio.c_iflag |= INPCK;
      break;
    case 3:
      tio.c_cflag = (tio.c_cflag | PARENB) & ~PARODD;
      tio.c_iflag |= INPCK;
      break;
#ifdef CMSPAR
    case 4:
      tio.c_cflag |= PARENB | PARODD | CMSPAR;
      tio.c_iflag |= INPCK;
      break;
    case 5:
      tio.c_cflag = (tio.c_cflag | PARENB | CMSPAR) & ~PARODD;
      tio.c_iflag |= INPCK;
      break;
#endif
    default:
      return 2;
    }
  }

  if (const uint32_t size = (mode >> 12) & 0x7; size != 0) {
    static constexpr tcflag_t Sizes[] = {CS5, CS6, CS7, CS8};
    if (size < 2 || size > 5)
      return 2; // 4 data bits, and the invalid indices
    tio.c_cflag = (tio.c_cflag & ~CSIZE) | Sizes[size - 2];
  }

  const uint32_t dtr = (mode >> 16) & 0x3;
  if (dtr == 3)
    return 2; // no DTR handshake on a terminal
  const uint32_t rts = (mode >> 20) & 0x7;
  if (rts == 3)
    tio.c_cflag |= CRTSCTS; // a terminal's hardware flow control is RTS/CTS
  else if (rts > 3)
    return 2;

  if (mode & (1u << 24))
    tio.c_cflag |= CRTSCTS;
  if (mode & (1u << 25))
    tio.c_cflag &= ~CRTSCTS;
  // Bits 26 and 27 (DSR output flow) have no termios counterpart.

  if (const uint32_t soft = (mode >> 28) & 0x3; soft == 1)
    tio.c_iflag |= IXON | IXOFF;
  else if (soft == 2)
    tio.c_iflag &= ~(IXON | IXOFF);

  if (::tcsetattr(fd, TCSANOW, &tio) != 0)
    return 2;
  SetModemLine(fd, TIOCM_DTR, dtr);
  SetModemLine(fd, TIOCM_RTS, rts);
  return 0;
}

int32_t SetReadTimeout(int32_t port, uint32_t ms) {
  if (CheckPort(port) != 0)
    return 1;
  PortTable[port].ReadTimeoutMs.store(ms);
  return 0;
}

int32_t SetWriteTimeout(int32_t port, uint32_t ms) {
  if (CheckPort(port) != 0)
    return 1;
  PortTable[port].WriteTimeoutMs.store(ms);
  return 0;
}

int32_t ClosePort(int32_t port) {
  if (CheckPort(port) != 0)
    return 1;
  TPortEntry &entry = PortTable[port];
  // Wake a read or write under way first: it holds the terminal (and with it the
  // lock) until its poll() returns.
  entry.Aborted.store(true);
  Signal(entry.AbortWrite.load());
  const int fd = entry.Fd.load();
  if (fd >= 0) {
    ::ioctl(fd, TIOCNXCL);
    const int closed = ::close(fd);
    const int error = errno;
    if (closed != 0 && error != EINTR) {
      // The descriptor is gone even so; a second ClosePort must not close a
      // number that has been handed out again.
      entry.Fd.store(-1);
      return 2;
    }
  }
  entry.Open.store(0);
  entry.Fd.store(-1);
  CloseFd(entry.AbortRead.exchange(-1));
  CloseFd(entry.AbortWrite.exchange(-1));
  return 0;
}

int32_t GetBytesWaiting(int32_t port) {
  if (CheckPort(port) != 0)
    return 0;
  int waiting = 0;
  if (::ioctl(PortTable[port].Fd.load(), FIONREAD, &waiting) != 0)
    return 0;
  return waiting;
}

int32_t ReadBlock(int32_t port, uint8_t *buffer, int32_t count) {
  if (CheckPort(port) != 0 || buffer == nullptr || count <= 0)
    return 0;
  return ReadInto(PortTable[port], buffer, count);
}

int32_t ReadByte(int32_t port) {
  if (CheckPort(port) != 0)
    return 0;
  uint8_t byte = 0;
  return ReadInto(PortTable[port], &byte, 1) == 1 ? byte : -1;
}

int32_t WriteByte(int32_t port, uint8_t byte) {
  if (CheckPort(port) != 0)
    return 0;
  return WriteOne(PortTable[port], byte);
}

int32_t PurgeInput(int32_t port) {
  if (CheckPort(port) != 0)
    return 1;
  ::tcflush(PortTable[port].Fd.load(), TCIFLUSH);
  return 0;
}

int32_t AbortPort(int32_t port) {
  if (CheckPort(port) != 0)
    return 1;
  TPortEntry &entry = PortTable[port];
  entry.Aborted.store(true);
  Signal(entry.AbortWrite.load());
  return 0;
}

int32_t PortNumberFromName(const std::string &name) {
  if (name.empty())
    throw std::invalid_argument("empty port name");
  int32_t unused = 0;
  for (int32_t port = 1; port <= MaxPortNumber; ++port) {
    if (PortPaths[port] == name)
      return port;
    if (unused == 0 && PortPaths[port].empty())
      unused = port;
  }
  if (unused == 0)
    throw std::invalid_argument("no free port number for " + name);
  PortPaths[unused] = name;
  return unused;
}

TPortError LastOpenError(int32_t port) {
  return InRange(port) ? OpenErrors[port] : TPortError::NoSuchDevice;
}

std::string PortName(int32_t port) {
  return InRange(port) ? PortPaths[port] : std::string();
}
