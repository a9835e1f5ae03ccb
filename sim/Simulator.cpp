/*
 * Plays a counter device on a pseudo-terminal, which a program opens like a serial port. Start
 * sets up the wake pipe, the terminal, the trace file and the link, then a worker thread in Run
 * sends tick messages, answers requests through HandleByte and acts out the faults chosen in
 * TSimOptions. Other threads reach the worker through atomics and a byte on the wake pipe, or
 * through fields guarded by Lock. Stop joins the worker before it closes the descriptors, which
 * the worker uses without a lock. ParseSimArguments fills the options from a command line
 * beforehand.
 */
#include "sim/Simulator.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <random>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// Six below 2^32, so the counter soon passes through 0: a tick that adds 10 gives 4.
constexpr uint32_t NearWrapStart = 4294967290u;
constexpr uint8_t TickStart = '.';
constexpr uint8_t Refusal = 'x';
constexpr uint8_t StrayByte = 0x55;
constexpr uint8_t WrongIdentifyByte = '?';
constexpr size_t LogBlockSize = 128;
// A request whose next byte takes this long is dropped; otherwise a half-sent one would hold the
// ticks back for good.
constexpr auto ExchangeStall = Millis(500);
// Longer than any read time-out of the program, so a cut tick message shows up
// as a line failure and not as a late byte.
constexpr auto CutTickPause = Millis(3000);
// How often to look again whether someone has opened the terminal.
constexpr int PeerWaitMs = 20;

enum class TPhase { Idle, ReadZero, ReadLength, WriteZero, WriteLength, WriteData };

// The request under way; ticks wait while it is not idle.
struct TExchange {
  // Back to Idle by Reset() after an answer, a byte that does not fit, a stall or a hang-up.
  TPhase Phase = TPhase::Idle;
  Clock::time_point LastByte;
  uint8_t Length = 0;
  uint8_t Data[6] = {};
  // Index of the next byte in Data; it ends at Length, which is 5 or 6 and so fits the array.
  uint8_t Got = 0;
  // Settled at the first data byte and kept for the whole exchange, whose data is then not stored.
  bool BadEcho = false;

  void Reset() { *this = TExchange(); }
};

int MillisUntil(Clock::time_point when, Clock::time_point now) {
  if (when <= now)
    return 0;
  // Rounded up, so that poll does not return just before the deadline and spin: 0.3 ms gives 1.
  // Capped at a second, so 5 s gives 1000 and the caller must look at the clock again.
  auto ms = std::chrono::ceil<Millis>(when - now).count();
  return static_cast<int>(std::min<int64_t>(ms, 1000));
}

void PutLe16(std::vector<uint8_t> &out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// Lowest byte first: 0x01020304 goes out as 04 03 02 01.
void PutLe32(std::vector<uint8_t> &out, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

struct TSimCounter::Impl {
  TSimOptions Opt;

  mutable std::mutex Lock; // guards everything below that getters read
  std::vector<TTraceEntry> TraceLog;
  uint32_t Sent = 0;
  uint32_t Last = 0;
  // The four settings start from Opt and are changed by write requests; Start leaves them alone,
  // so they outlast a Stop and Start.
  uint8_t AverageTime = 0;
  uint16_t AlarmLevel1 = 0;
  uint16_t AlarmLevel2 = 0;
  uint8_t Options = 0;
  std::string Device;
  std::string Error;

  std::atomic<bool> Stopping{false};
  std::atomic<bool> Silent{false};
  // -1 means no request is waiting.
  std::atomic<int> AwayRequestMs{-1}; // GoAway: the time to stay away
  std::atomic<bool> AwayRequestReset{false};
  bool Away = false;                // guarded by Lock
  uint32_t Returned = 0;            // guarded by Lock
  std::vector<uint32_t> CountsSent; // guarded by Lock
  uint32_t AwayCounted = 0;         // guarded by Lock
  std::thread Worker;
  int Master = -1;
  // A pipe that ends the worker's poll early: the worker polls [0], other threads write a byte to
  // [1].
  int Wake[2] = {-1, -1};
  bool LinkMade = false;
  FILE *TraceFile = nullptr;
  Clock::time_point Started;

  // Worker state.
  std::mt19937 Random;
  // Empty when the mean is 0 or not finite, as the distribution needs a positive one; the count
  // then stands still.
  std::optional<std::poisson_distribution<uint32_t>> Counts;
  uint32_t Count = 0;
  uint32_t Index = 0;     // tick messages sent so far
  bool Returning = false; // the next tick carries the count of the time away

  explicit Impl(TSimOptions options) : Opt(std::move(options)) {
    AverageTime = Opt.AverageTime;
    AlarmLevel1 = Opt.AlarmLevel1;
    AlarmLevel2 = Opt.AlarmLevel2;
    Options = Opt.Options;
  }

  // Returns false so that a caller can fail in one statement. It takes Lock, which is not
  // recursive, so it must not be called with Lock held.
  bool Fail(const std::string &what, int error) {
    std::lock_guard guard(Lock);
    Error = what + ": " + std::strerror(error);
    return false;
  }

  bool OpenTerminal();
  bool MakeLink(const std::string &device);
  void RemoveLink();
  void CloseAll();
  void Run();
  void WaitWake(int ms);
  bool SendBytes(const std::vector<uint8_t> &bytes);
  void SendTicks(bool &cut);
  void SendSentence();
  bool ReadInput(bool answer, TExchange &ex);
  void Record(uint8_t byte);
  bool GoAwayAndReturn(int ms, bool reset);
  void HandleByte(uint8_t byte, TExchange &ex);
  std::vector<uint8_t> SettingsBytes(bool withAverage);
  std::vector<uint8_t> LogBlock();
};

// Runs on the caller's thread in Start and on the worker after an absence. On failure Master may
// be left open for CloseAll to close.
bool TSimCounter::Impl::OpenTerminal() {
  Master = posix_openpt(O_RDWR | O_NOCTTY);
  if (Master < 0)
    return Fail("posix_openpt", errno);
  // A child process that inherited the master would keep the terminal alive after it is closed
  // here.
  fcntl(Master, F_SETFD, FD_CLOEXEC);
  if (grantpt(Master) != 0)
    return Fail("grantpt", errno);
  if (unlockpt(Master) != 0)
    return Fail("unlockpt", errno);
  char name[256];
  if (ptsname_r(Master, name, sizeof name) != 0)
    return Fail("ptsname", errno);
  // SendBytes and ReadInput count on EAGAIN instead of blocking, or the worker could not be
  // stopped.
  int flags = fcntl(Master, F_GETFL);
  if (flags < 0 || fcntl(Master, F_SETFL, flags | O_NONBLOCK) != 0)
    return Fail("fcntl", errno);

  // Raw line at once, so nothing the program writes is echoed or translated.
  // Opening and closing the slave here also puts the master into its hang-up
  // state, which is how the worker tells that no one listens yet.
  int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0)
    return Fail(std::string("open ") + name, errno);
  termios tio{};
  if (tcgetattr(slave, &tio) == 0) {
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tio.c_cflag |= CLOCAL | CREAD;
    tcsetattr(slave, TCSANOW, &tio);
  }
  close(slave);

  std::lock_guard guard(Lock);
  Device = name;
  return true;
}

bool TSimCounter::Impl::MakeLink(const std::string &device) {
  const std::string &link = Opt.LinkPath;
  struct stat st {};
  // lstat looks at the link itself, so a dangling link from an earlier run is still known as a
  // link and replaced, while a real file or folder is left alone.
  if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    std::lock_guard guard(Lock);
    Error = link + ": exists and is not a symbolic link";
    return false;
  }
  // Made beside the target and renamed over it, so an old link is replaced in
  // one step.
  std::string temp = link + ".sim" + std::to_string(getpid());
  // symlink fails on an existing name, and an earlier process with the same id may have left one.
  unlink(temp.c_str());
  if (symlink(device.c_str(), temp.c_str()) != 0)
    return Fail("symlink " + temp, errno);
  if (rename(temp.c_str(), link.c_str()) != 0) {
    // Kept because unlink may overwrite errno.
    int error = errno;
    unlink(temp.c_str());
    return Fail("rename " + link, error);
  }
  LinkMade = true;
  return true;
}

void TSimCounter::Impl::RemoveLink() {
  if (!LinkMade)
    return;
  LinkMade = false;
  // Only our own link: someone may have put another one there since.
  char target[512];
  // readlink adds no terminating zero, hence the byte held back for it.
  ssize_t n = readlink(Opt.LinkPath.c_str(), target, sizeof target - 1);
  if (n < 0)
    return;
  target[n] = '\0';
  std::lock_guard guard(Lock);
  if (Device == target)
    unlink(Opt.LinkPath.c_str());
}

// Must not run beside the worker, which uses these descriptors without a lock. Each one is set
// back to its closed value, so a second call does nothing.
void TSimCounter::Impl::CloseAll() {
  if (Master >= 0)
    close(Master);
  Master = -1;
  for (int &fd : Wake) {
    if (fd >= 0)
      close(fd);
    fd = -1;
  }
  if (TraceFile)
    std::fclose(TraceFile);
  TraceFile = nullptr;
  RemoveLink();
}

// Sleeps up to ms but returns early on a wake byte, so callers that need the full time must loop.
// The pipe does not block, so draining it ends once it is empty, and several wakes count as one.
void TSimCounter::Impl::WaitWake(int ms) {
  pollfd p{Wake[0], POLLIN, 0};
  if (poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) {
    char drain[64];
    while (read(Wake[0], drain, sizeof drain) > 0) {
    }
  }
}

// Goes on after a partial write until all bytes are out. The callers ignore a false result, since
// Run finds out about a stop or a hang-up by itself.
bool TSimCounter::Impl::SendBytes(const std::vector<uint8_t> &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(Master, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return false;
    // The program is not reading: wait for room like a real line would,
    // but stay stoppable and give up when it hangs up.
    pollfd p[2] = {{Master, POLLOUT, 0}, {Wake[0], POLLIN, 0}};
    // The wait is cut into 100 ms pieces so that Stopping is looked at even while the line stays
    // full.
    if (poll(p, 2, 100) < 0 && errno != EINTR)
      return false;
    if (Stopping || (p[0].revents & (POLLHUP | POLLERR)))
      return false;
  }
  return true;
}

void TSimCounter::Impl::SendTicks(bool &cut) {
  int stray;
  {
    // SetStrayBytes may change the number from another thread.
    std::lock_guard guard(Lock);
    stray = Opt.StrayBytes;
  }
  std::vector<uint8_t> out;
  int burst = std::max(1, Opt.BurstTicks);
  for (int b = 0; b < burst && !cut; ++b) {
    out.insert(out.end(), static_cast<size_t>(std::max(0, stray)), StrayByte);
    // Index counts from 0, so a value of 3 makes the fourth message go back by 1000, or to 0 from
    // a smaller count. The first message carries the start count unchanged, and the first after an
    // absence carries what GoAwayAndReturn has already added; neither draws anew.
    if (Opt.BackwardsAfter >= 0 && Index == static_cast<uint32_t>(Opt.BackwardsAfter))
      Count = Count >= 1000 ? Count - 1000 : 0;
    else if (Index > 0 && Counts && !Returning)
      Count += (*Counts)(Random); // wraps through 0 like the device's counter
    Returning = false;
    out.push_back(TickStart);
    PutLe32(out, Count);
    // A message is the start byte and four count bytes; without the last two, the start byte and
    // the low half of the count remain. This also ends the burst, so nothing follows the cut.
    if (Opt.CutTickAfter >= 0 && Index == static_cast<uint32_t>(Opt.CutTickAfter)) {
      out.resize(out.size() - 2);
      cut = true;
    }
    ++Index;
    // Noted before the bytes go out, so whoever has received a tick finds it in the getters. A cut
    // message is counted as well.
    std::lock_guard guard(Lock);
    Sent = Index;
    Last = Count;
    CountsSent.push_back(Count);
  }
  SendBytes(out);
}

// One NMEA sentence of a GPS receiver, its time field advancing.
void TSimCounter::Impl::SendSentence() {
  static const char *const Bodies[] = {
      "GPGGA,%06u.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
      "GPRMC,%06u.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W",
      "GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"};
  // Takes the three bodies in turn; the time moves on once a round. Index 7 gives the second body
  // with time 000002.
  const char *body = Bodies[Index % 3];
  char text[128];
  // The third body has no time field, and snprintf ignores an argument it has no place for.
  std::snprintf(text, sizeof text, body, (Index / 3) % 240000);
  // The NMEA checksum: all characters between $ and * combined by exclusive or. For "AB" it is 41
  // xor 42, sent as *03.
  uint8_t sum = 0;
  for (const char *c = text; *c; ++c)
    sum = static_cast<uint8_t>(sum ^ static_cast<uint8_t>(*c));
  char sentence[160];
  const int n = std::snprintf(sentence, sizeof sentence, "$%s*%02X\r\n", text, sum);
  // Shares Index with the ticks but leaves Sent alone, so TicksSent does not count sentences.
  ++Index;
  SendBytes(std::vector<uint8_t>(sentence, sentence + n));
}

void TSimCounter::Impl::Record(uint8_t byte) {
  double seconds = std::chrono::duration<double>(Clock::now() - Started).count();
  // File first: once a byte shows in memory, its line is on disk too.
  if (TraceFile) {
    std::fprintf(TraceFile, "%.6f %02x\n", seconds, byte);
    std::fflush(TraceFile);
  }
  std::lock_guard guard(Lock);
  TraceLog.push_back({seconds, byte});
}

// Five bytes, or six with the average time in front, in the order in which HandleByte decodes a
// write. Alarm levels 100 and 1000 give 64 00 E8 03. Takes Lock itself, so the caller must not
// hold it.
std::vector<uint8_t> TSimCounter::Impl::SettingsBytes(bool withAverage) {
  std::vector<uint8_t> out;
  std::lock_guard guard(Lock);
  if (withAverage)
    out.push_back(AverageTime);
  PutLe16(out, AlarmLevel1);
  PutLe16(out, AlarmLevel2);
  out.push_back(Options);
  return out;
}

std::vector<uint8_t> TSimCounter::Impl::LogBlock() {
  bool newLayout = Opt.Revision >= 13;
  std::vector<uint8_t> block = SettingsBytes(newLayout);
  if (newLayout)
    block.push_back(0);
  // The 1 is the count byte. From revision 13 on the header takes 7 bytes, which leaves room for
  // (128 - 7 - 1) / 2 = 60 records; before that it takes 5 and 61 fit. Records beyond that are
  // left out.
  size_t room = (LogBlockSize - block.size() - 1) / 2;
  size_t records = std::min(room, Opt.LogRecords.size());
  // An override changes just the announced number, not the records that follow, so the two may
  // disagree.
  block.push_back(Opt.LogCountOverride >= 0 ? static_cast<uint8_t>(Opt.LogCountOverride)
                                            : static_cast<uint8_t>(records));
  for (size_t i = 0; i < records; ++i)
    PutLe16(block, Opt.LogRecords[i]);
  // Pads with zeros, so the block has its full size however short the log is.
  block.resize(LogBlockSize, 0);
  return block;
}

// Takes the protocol one byte at a time, so a request may arrive in any pieces. A read is 'R', 0
// and a length: the 'R' is echoed, then the data follows. A write is 'W', 0, a length and the
// data: the 'W' and each data byte are echoed, the 0 and the length are not.
void TSimCounter::Impl::HandleByte(uint8_t byte, TExchange &ex) {
  ex.LastByte = Clock::now();
  switch (ex.Phase) {
  case TPhase::Idle:
    // Answered at once without leaving Idle, so identifying does not hold back the ticks.
    if (byte == '@') {
      if (Opt.WrongIdentify)
        SendBytes({WrongIdentifyByte});
      else
        SendBytes({'@', Opt.DeviceType, Opt.Revision});
    } else if (byte == 'R' || byte == 'W') {
      bool refuse;
      {
        // Settled under Lock but sent after it is released: SendBytes may wait for room, which
        // would block the getters meanwhile.
        std::lock_guard guard(Lock);
        refuse = Opt.RefuseCount > 0;
        if (refuse)
          --Opt.RefuseCount;
      }
      SendBytes({refuse ? Refusal : byte});
      if (!refuse)
        ex.Phase = byte == 'R' ? TPhase::ReadZero : TPhase::WriteZero;
    }
    // Anything else is not the start of a request and is ignored.
    break;
  case TPhase::ReadZero:
  case TPhase::WriteZero:
    if (byte != 0)
      ex.Reset(); // not this protocol: drop the request
    else
      ex.Phase = ex.Phase == TPhase::ReadZero ? TPhase::ReadLength : TPhase::WriteLength;
    break;
  case TPhase::ReadLength:
    // The length alone tells what is asked for: 5 or 6 the settings, 128 the log block. Another
    // length ends the request without an answer.
    if (byte == 5 || byte == 6)
      SendBytes(SettingsBytes(byte == 6));
    else if (byte == LogBlockSize)
      SendBytes(LogBlock());
    ex.Reset();
    break;
  case TPhase::WriteLength:
    if (byte == 5 || byte == 6) {
      ex.Phase = TPhase::WriteData;
      ex.Length = byte;
      ex.Got = 0;
    } else {
      ex.Reset();
    }
    break;
  case TPhase::WriteData: {
    // Taken once per exchange, so BadEchoCount counts write requests and not bytes.
    if (ex.Got == 0) {
      std::lock_guard guard(Lock);
      ex.BadEcho = Opt.BadEchoCount > 0;
      if (ex.BadEcho)
        --Opt.BadEchoCount;
    }
    // The first byte carries the wrong echo; the rest of the exchange goes on.
    bool wrong = ex.BadEcho && ex.Got == 0;
    ex.Data[ex.Got++] = byte;
    bool done = ex.Got == ex.Length;
    if (done && !ex.BadEcho) {
      // Kept before the last echo goes out, so whoever has seen it finds the
      // new settings.
      const uint8_t *d = ex.Data;
      std::lock_guard guard(Lock);
      // Only the long form carries the average time; the pointer steps over it so that the rest is
      // decoded alike. With five bytes the old average time stays.
      if (ex.Length == 6)
        AverageTime = *d++;
      // Low byte first: E8 03 gives 1000.
      AlarmLevel1 = static_cast<uint16_t>(d[0] | d[1] << 8);
      AlarmLevel2 = static_cast<uint16_t>(d[2] | d[3] << 8);
      Options = d[4];
    }
    // Turning over all bits gives a byte sure to differ from the one received: 12 becomes ED.
    SendBytes({static_cast<uint8_t>(wrong ? byte ^ 0xFF : byte)});
    if (done)
      ex.Reset();
    break;
  }
  }
}

// Reads everything waiting; false when the program has hung up (EIO).
bool TSimCounter::Impl::ReadInput(bool answer, TExchange &ex) {
  uint8_t buffer[256];
  for (;;) {
    ssize_t n = read(Master, buffer, sizeof buffer);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        // Noted before it is answered, and also when no answer is wanted, so the trace shows what
        // a silent counter was sent.
        Record(buffer[i]);
        if (answer)
          HandleByte(buffer[i], ex);
      }
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    // EAGAIN means that all waiting bytes have been read and the line is still open; end of file
    // and other errors count as a hang-up.
    return !(n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK));
  }
}

// Removes the link, closes the terminal (the program sees the line hang
// up), waits and makes a new terminal at the same link. False when stopped
// meanwhile or when the terminal could not be made again.
bool TSimCounter::Impl::GoAwayAndReturn(int ms, bool reset) {
  {
    // Away before the hang-up, so whoever sees the line go also sees this.
    std::lock_guard guard(Lock);
    Away = true;
  }
  // Must come before OpenTerminal, which replaces the device name that RemoveLink compares the
  // link with.
  RemoveLink();
  if (Master >= 0)
    close(Master);
  Master = -1;
  // A fixed end time, because WaitWake may return early for a wake byte that has nothing to do
  // with stopping.
  const auto back = Clock::now() + Millis(std::max(0, ms));
  while (!Stopping && Clock::now() < back)
    WaitWake(std::max(1, MillisUntil(back, Clock::now())));
  if (Stopping || !OpenTerminal())
    return false;
  std::string device;
  {
    std::lock_guard guard(Lock);
    device = Device;
  }
  if (!Opt.LinkPath.empty() && !MakeLink(device))
    return false;
  // Unplugged, a counter goes on counting: what it counted while away, up
  // to its first tick message after the return, comes with that message.
  uint32_t counted = 0;
  // Starts over like a fresh Start: with Index at 0 the first tick carries the start count, and
  // faults tied to a tick number can happen again.
  if (reset) {
    Count = Opt.NearWrap ? NearWrapStart : Opt.StartCount;
    Index = 0;
  } else if (Counts) {
    // One draw for each interval begun: 2500 ms away at 1000 ms a tick makes three.
    const int interval = std::max(1, Opt.TickIntervalMs);
    for (int t = 0; t < std::max(0, ms); t += interval)
      counted += (*Counts)(Random);
    Count += counted;
    Returning = true;
  }
  // Set together with Away under one lock, so a thread that sees the return also sees the count
  // belonging to it.
  std::lock_guard guard(Lock);
  AwayCounted = counted;
  if (reset) {
    Sent = 0;
    Last = Count;
  }
  Away = false;
  ++Returned;
  return true;
}

// Each pass handles an absence, then whether anyone listens, the fault times, a stalled request
// and a due tick, and last sleeps until the next of these or input. A new deadline has to be added
// to the time-out at the end as well, or it may be noticed up to a second late.
void TSimCounter::Impl::Run() {
  // Chatty: about 72-byte sentences at 960 bytes/s.
  const auto interval = Opt.Chatty ? Millis(75) : Millis(std::max(1, Opt.TickIntervalMs));
  bool present = false;
  // Set once and kept when the line is closed or the terminal made anew, so the fault times do not
  // start over for a second program.
  std::optional<Clock::time_point> firstPeer;
  Clock::time_point nextTick;
  TExchange ex;
  bool awayDone = false;

  while (!Stopping) {
    auto now = Clock::now();
    // The timed absence happens once. If a GoAway request waits at the same moment, the timed one
    // goes first and the request is served in a later pass.
    const bool awayDue = Opt.AwayAfterMs >= 0 && !awayDone && firstPeer &&
                         now >= *firstPeer + Millis(Opt.AwayAfterMs);
    if (AwayRequestMs >= 0 || awayDue) {
      int ms = awayDue ? Opt.AwayForMs : AwayRequestMs.load();
      bool reset = awayDue ? Opt.AwayReset : AwayRequestReset.load();
      if (awayDue)
        awayDone = true;
      else
        AwayRequestMs = -1;
      if (!GoAwayAndReturn(ms, reset))
        return;
      present = false;
      ex.Reset();
      continue;
    }
    if (!present) {
      // No one holds the terminal open: send nothing, let no time pass for the
      // counter, and look again shortly.
      pollfd p{Master, POLLIN, 0};
      poll(&p, 1, 0);
      // Bytes from a program that has already closed the line are noted but not answered, as an
      // answer would reach the next one.
      if (p.revents & (POLLHUP | POLLERR)) {
        if (p.revents & POLLIN)
          ReadInput(false, ex); // left by a program that has gone
        WaitWake(PeerWaitMs);
        continue;
      }
      // Someone has opened the line; what it may have written already is
      // read and answered below.
      present = true;
      if (!firstPeer)
        firstPeer = now;
      // The first tick comes a full interval after the line was opened.
      nextTick = now + interval;
      ex.Reset();
    }

    // Fault deadlines count from the moment the program first opened the line.
    std::optional<Clock::time_point> hangUpAt, silentAt;
    if (Opt.HangUpAfterMs >= 0)
      hangUpAt = *firstPeer + Millis(Opt.HangUpAfterMs);
    if (Opt.SilentAfterMs >= 0)
      silentAt = *firstPeer + Millis(Opt.SilentAfterMs);
    if (hangUpAt && now >= *hangUpAt) {
      // Ends the worker for good; the link stays until Stop.
      close(Master);
      Master = -1;
      return;
    }
    bool silent = Silent || (silentAt && now >= *silentAt);

    if (ex.Phase != TPhase::Idle && now - ex.LastByte >= ExchangeStall)
      ex.Reset();
    // A tick sent during a request would mix its bytes with the answer.
    if (ex.Phase == TPhase::Idle && !silent && now >= nextTick) {
      bool cut = false;
      if (Opt.Chatty)
        SendSentence();
      else
        SendTicks(cut);
      // Counted from the planned time, so small delays do not add up. At 1000 ms a tick, one
      // planned for 5000 and sent at 5030 is followed by 6000; sent at 6200, by 7200.
      nextTick += interval;
      if (nextTick <= now)
        nextTick = now + interval; // held back: do not catch up in a rush
      // From the present time, as sending may have taken a while.
      if (cut)
        nextTick = Clock::now() + CutTickPause;
      continue;
    }

    int timeout = 1000;
    if (ex.Phase != TPhase::Idle)
      timeout = std::min(timeout, MillisUntil(ex.LastByte + ExchangeStall, now));
    else if (!silent)
      timeout = std::min(timeout, MillisUntil(nextTick, now));
    if (hangUpAt)
      timeout = std::min(timeout, MillisUntil(*hangUpAt, now));
    // Left out once silent: a deadline already past would give a time-out of 0 and make the loop
    // spin.
    if (silentAt && !silent)
      timeout = std::min(timeout, MillisUntil(*silentAt, now));
    if (Opt.AwayAfterMs >= 0 && !awayDone)
      timeout = std::min(timeout, MillisUntil(*firstPeer + Millis(Opt.AwayAfterMs), now));

    pollfd p[2] = {{Master, POLLIN, 0}, {Wake[0], POLLIN, 0}};
    if (poll(p, 2, timeout) < 0)
      continue; // EINTR
    // A byte left in the pipe would end each later poll at once.
    if (p[1].revents & POLLIN)
      WaitWake(0);
    bool open = true;
    if (p[0].revents & POLLIN)
      open = ReadInput(!silent && !Opt.Chatty, ex);
    if (!open || (p[0].revents & (POLLHUP | POLLERR))) {
      // The program closed the line: what it did not read would otherwise
      // greet the next one to open it.
      tcflush(Master, TCIOFLUSH);
      present = false;
      ex.Reset();
    }
  }
}

TSimCounter::TSimCounter(TSimOptions options) : P(new Impl(std::move(options))) {}

TSimCounter::~TSimCounter() {
  Stop();
  delete P;
}

bool TSimCounter::Start() {
  // A worker that ended by itself, after a hang-up for instance, is still joinable, so Stop is
  // needed before another Start.
  if (P->Worker.joinable())
    return false;
  P->CloseAll();
  if (pipe2(P->Wake, O_NONBLOCK | O_CLOEXEC) != 0)
    return P->Fail("pipe", errno);
  if (!P->OpenTerminal()) {
    P->CloseAll();
    return false;
  }
  if (!P->Opt.TracePath.empty()) {
    P->TraceFile = std::fopen(P->Opt.TracePath.c_str(), "a");
    if (!P->TraceFile) {
      P->Fail("open " + P->Opt.TracePath, errno);
      P->CloseAll();
      return false;
    }
  }
  if (!P->Opt.LinkPath.empty() && !P->MakeLink(DevicePath())) {
    P->CloseAll();
    return false;
  }

  // The same seed repeats the same draws from one run to the next.
  P->Random.seed(P->Opt.Seed);
  // Mean counts per tick: the rate per second times the interval in seconds. 30 cpm at 500 ms
  // gives 0.25.
  double mean = P->Opt.Cpm / 60.0 * P->Opt.TickIntervalMs / 1000.0;
  P->Counts.reset();
  if (mean > 0 && std::isfinite(mean))
    P->Counts.emplace(mean);
  P->Count = P->Opt.NearWrap ? NearWrapStart : P->Opt.StartCount;
  P->Index = 0;
  {
    // The trace, CountsSent and the device settings are not cleared here and carry on from an
    // earlier run.
    std::lock_guard guard(P->Lock);
    P->Sent = 0;
    P->Last = P->Count;
    P->Error.clear();
  }
  P->Started = Clock::now();
  // Cleared before the thread exists; left over from a Stop, it would end the new worker at once.
  P->Stopping = false;
  P->Worker = std::thread([this] { P->Run(); });
  return true;
}

void TSimCounter::Stop() {
  if (P->Worker.joinable()) {
    // Set before the wake byte is written, so the woken worker finds it. Should the pipe be full,
    // the write fails without harm, as the bytes in it wake the worker too.
    P->Stopping = true;
    char wake = 1;
    [[maybe_unused]] ssize_t n = write(P->Wake[1], &wake, 1);
    P->Worker.join();
  }
  P->CloseAll();
}

std::string TSimCounter::DevicePath() const {
  std::lock_guard guard(P->Lock);
  return P->Device;
}

std::string TSimCounter::Path() const {
  // The link keeps its name through an absence, while the device behind it may get another.
  return P->Opt.LinkPath.empty() ? DevicePath() : P->Opt.LinkPath;
}

std::string TSimCounter::LastError() const {
  std::lock_guard guard(P->Lock);
  return P->Error;
}

std::vector<TTraceEntry> TSimCounter::Trace() const {
  std::lock_guard guard(P->Lock);
  return P->TraceLog;
}

void TSimCounter::ClearTrace() {
  std::lock_guard guard(P->Lock);
  P->TraceLog.clear();
}

uint32_t TSimCounter::TicksSent() const {
  std::lock_guard guard(P->Lock);
  return P->Sent;
}

uint32_t TSimCounter::LastCount() const {
  std::lock_guard guard(P->Lock);
  return P->Last;
}

uint8_t TSimCounter::AverageTime() const {
  std::lock_guard guard(P->Lock);
  return P->AverageTime;
}

uint16_t TSimCounter::AlarmLevel1() const {
  std::lock_guard guard(P->Lock);
  return P->AlarmLevel1;
}

uint16_t TSimCounter::AlarmLevel2() const {
  std::lock_guard guard(P->Lock);
  return P->AlarmLevel2;
}

uint8_t TSimCounter::Options() const {
  std::lock_guard guard(P->Lock);
  return P->Options;
}

void TSimCounter::SetRefuseCount(int n) {
  std::lock_guard guard(P->Lock);
  P->Opt.RefuseCount = n;
}

void TSimCounter::SetBadEchoCount(int n) {
  std::lock_guard guard(P->Lock);
  P->Opt.BadEchoCount = n;
}

void TSimCounter::SetStrayBytes(int n) {
  std::lock_guard guard(P->Lock);
  P->Opt.StrayBytes = n;
}

void TSimCounter::SetSilent(bool silent) {
  P->Silent = silent;
  // Wakes the worker to work out its time-out anew. Before Start there is no pipe, and the flag
  // alone is kept for the run to come.
  if (P->Wake[1] >= 0) {
    char wake = 1;
    [[maybe_unused]] ssize_t n = write(P->Wake[1], &wake, 1);
  }
}

void TSimCounter::GoAway(int ms, bool resetCount) {
  // Stored first, because the worker acts as soon as AwayRequestMs is no longer negative and would
  // otherwise read the old choice.
  P->AwayRequestReset = resetCount;
  // A negative time becomes 0, since -1 stands for no request.
  P->AwayRequestMs = std::max(0, ms);
  if (P->Wake[1] >= 0) {
    char wake = 1;
    [[maybe_unused]] ssize_t n = write(P->Wake[1], &wake, 1);
  }
}

bool TSimCounter::IsAway() const {
  std::lock_guard guard(P->Lock);
  return P->Away;
}

uint32_t TSimCounter::Returns() const {
  std::lock_guard guard(P->Lock);
  return P->Returned;
}

std::vector<uint32_t> TSimCounter::CountsSent() const {
  std::lock_guard guard(P->Lock);
  return P->CountsSent;
}

uint32_t TSimCounter::CountedWhileAway() const {
  std::lock_guard guard(P->Lock);
  return P->AwayCounted;
}

namespace {

// Decimal, or hexadecimal with 0x; the whole text must be the number.
bool ParseUnsigned(const std::string &text, uint64_t max, uint64_t &value) {
  // strtoull would skip leading spaces and accept a sign, turning "-1" into a huge number.
  if (text.empty() || text[0] == '-' || text[0] == '+' || std::isspace(uint8_t(text[0])))
    return false;
  // The base is never left to strtoull, so "010" is ten and not octal eight. A bare "0x" is read
  // as decimal and fails at the x.
  int base = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 16 : 10;
  errno = 0;
  char *end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || v > max)
    return false;
  value = v;
  return true;
}

// max must fit T, or the cast would lose bits. On failure out keeps its value.
template <typename T> bool ParseInto(const std::string &text, uint64_t max, T &out) {
  uint64_t v;
  if (!ParseUnsigned(text, max, v))
    return false;
  out = static_cast<T>(v);
  return true;
}

bool ParseRecords(const std::string &text, std::vector<uint16_t> &records) {
  records.clear();
  if (text.empty())
    return true; // an empty log
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    uint16_t record;
    // An empty piece is not a number, so "1,,2" and "5," are refused. For the last piece comma is
    // npos, and substr then takes the rest of the text.
    if (!ParseInto(text.substr(start, comma - start), 0xFFFF, record))
      return false;
    records.push_back(record);
    if (comma == std::string::npos)
      return true;
    start = comma + 1;
  }
}

} // namespace

// Options not named keep the values they came with. On false, error holds the reason and the
// options may be partly changed.
bool ParseSimArguments(int argc, char **argv, TSimOptions &options, std::string &error) {
  constexpr uint64_t IntMax = 0x7FFFFFFF;
  bool logGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    // Split at the first '=', so the value may contain more: --link=/tmp/a=b gives /tmp/a=b.
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
      hasValue = true;
    }

    // Flags.
    bool *flag = arg == "--wrong-identify" ? &options.WrongIdentify
                 : arg == "--near-wrap"    ? &options.NearWrap
                 : arg == "--chatty"       ? &options.Chatty
                 : arg == "--away-reset"   ? &options.AwayReset
                                           : nullptr;
    if (flag) {
      if (hasValue) {
        error = arg + " takes no value";
        return false;
      }
      *flag = true;
      continue;
    }

    if (!hasValue) {
      if (i + 1 >= argc) {
        error = arg.rfind("--", 0) == 0 ? "missing value for " + arg : "unknown argument " + arg;
        return false;
      }
      // The next argument is the value whatever it looks like, even when it starts with "--".
      value = argv[++i];
    }

    bool ok = true;
    if (arg == "--link") {
      options.LinkPath = value;
      ok = !value.empty();
    } else if (arg == "--trace") {
      options.TracePath = value;
      ok = !value.empty();
    } else if (arg == "--interval") {
      ok = ParseInto(value, 3600000, options.TickIntervalMs) && options.TickIntervalMs > 0;
    } else if (arg == "--cpm") {
      char *end = nullptr;
      errno = 0;
      double cpm = std::strtod(value.c_str(), &end);
      ok = !value.empty() && errno == 0 && *end == '\0' && std::isfinite(cpm) && cpm >= 0 &&
           cpm <= 1e9;
      if (ok)
        options.Cpm = cpm;
    } else if (arg == "--seed") {
      ok = ParseInto(value, 0xFFFFFFFF, options.Seed);
    } else if (arg == "--start") {
      ok = ParseInto(value, 0xFFFFFFFF, options.StartCount);
    } else if (arg == "--type") {
      ok = ParseInto(value, 0xFF, options.DeviceType);
    } else if (arg == "--revision") {
      ok = ParseInto(value, 0xFF, options.Revision);
    } else if (arg == "--average") {
      ok = ParseInto(value, 0xFF, options.AverageTime);
    } else if (arg == "--alarm1") {
      ok = ParseInto(value, 0xFFFF, options.AlarmLevel1);
    } else if (arg == "--alarm2") {
      ok = ParseInto(value, 0xFFFF, options.AlarmLevel2);
    } else if (arg == "--options") {
      ok = ParseInto(value, 0xFF, options.Options);
    } else if (arg == "--log") {
      ok = ParseRecords(value, options.LogRecords);
      // Set even for an empty value, so --log= gives an empty log and not the drawn one.
      logGiven = true;
    } else if (arg == "--log-count") {
      ok = ParseInto(value, 0xFF, options.LogCountOverride);
    } else if (arg == "--refuse") {
      ok = ParseInto(value, IntMax, options.RefuseCount);
    } else if (arg == "--bad-echo") {
      ok = ParseInto(value, IntMax, options.BadEchoCount);
    } else if (arg == "--stray") {
      ok = ParseInto(value, 4096, options.StrayBytes);
    } else if (arg == "--cut-tick") {
      ok = ParseInto(value, IntMax, options.CutTickAfter);
    } else if (arg == "--backwards") {
      ok = ParseInto(value, IntMax, options.BackwardsAfter);
    } else if (arg == "--silent-after") {
      ok = ParseInto(value, IntMax, options.SilentAfterMs);
    } else if (arg == "--hang-up-after") {
      ok = ParseInto(value, IntMax, options.HangUpAfterMs);
    } else if (arg == "--away-after") {
      ok = ParseInto(value, IntMax, options.AwayAfterMs);
    } else if (arg == "--away-for") {
      ok = ParseInto(value, IntMax, options.AwayForMs);
    } else if (arg == "--burst") {
      ok = ParseInto(value, 1000, options.BurstTicks) && options.BurstTicks > 0;
    } else {
      error = "unknown argument " + arg;
      return false;
    }
    if (!ok) {
      error = "bad value for " + arg + ": '" + value + "'";
      return false;
    }
  }

  if (options.LinkPath.empty()) {
    error = "--link PATH is required";
    return false;
  }
  // Waits until all arguments are read, as --cpm, --average and --seed may come in any order. 30
  // cpm and an average time of 10 give records around 300.
  if (!logGiven) {
    // Something to download: ten periods around the mean rate.
    std::mt19937 random(options.Seed);
    // Beyond the 16-bit records the mean no longer matters.
    double mean = std::min(options.Cpm * options.AverageTime, 100000.0);
    options.LogRecords.clear();
    for (int i = 0; i < 10; ++i) {
      // A mean of 0 is not allowed for the distribution, so the record is then 0; a larger draw is
      // capped at 65535 rather than wrapped to 16 bits.
      double draw = mean > 0 ? std::poisson_distribution<uint32_t>(mean)(random) : 0;
      options.LogRecords.push_back(static_cast<uint16_t>(std::min(draw, 65535.0)));
    }
  }
  return true;
}
