// The Win32 serial layer and the wire protocol, built with mingw-w64 and run
// under Wine against the simulated counter (tests/wine/run.sh): COM<n> is the
// simulator's pseudo-terminal. Prints every exchange; exits 1 at the first
// check that fails. The protocol code needs no Qt, so the exchanges are the
// program's own; the reader thread and the window are not part of this.
// Usage: serial_win32_check PORT   (the simulator hangs up HangUpMs after
// the port is opened: ostrelle-sim --hang-up-after 14000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "device/Geiger.h"
#include "device/Serial.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int HangUpMs = 14000;

long long MillisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

[[noreturn]] void Fail(const std::string &what) {
  std::printf("FAILED: %s\n", what.c_str());
  std::fflush(stdout);
  std::exit(1);
}

void Check(bool ok, const std::string &what) {
  if (!ok)
    Fail(what);
  std::printf("ok: %s\n", what.c_str());
  std::fflush(stdout);
}

// The reader's view of the line, straight on the serial layer.
class TComLink : public TByteLink {
public:
  explicit TComLink(int32_t port) : Port(port) {}
  uint8_t ReceiveByte() override {
    const int32_t r = ReadByte(Port);
    if (r < 0)
      throw std::runtime_error("read timed out");
    return static_cast<uint8_t>(r);
  }
  void ReceiveBlock(uint8_t *buffer, int32_t count) override {
    if (ReadBlock(Port, buffer, count) != count)
      throw std::runtime_error("block read timed out");
  }
  int32_t SendByte(uint8_t byte) override { return WriteByte(Port, byte); }
  int32_t BytesWaiting() override { return GetBytesWaiting(Port); }

private:
  int32_t Port;
};

// Reader passes until the request slot leaves 'request' (or 10 s pass).
void Serve(TGeiger &geiger, TByteLink &link, TRequest request) {
  geiger.Request = request;
  int attempts = 0;
  const auto start = Clock::now();
  while (geiger.Request == request && MillisSince(start) < 10000)
    ReaderPass(geiger, link, attempts);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2)
    Fail("usage: serial_win32_check PORT");
  const int32_t port = std::atoi(argv[1]);
  const std::string name = "COM" + std::string(argv[1]);
  try {
    Check(PortNumberFromName(name) == port && PortName(port) == name, "port name " + name);
    Check(CheckPort(port) == 1, "closed port unusable");
    Check(OpenPort(port, 4096, 4096) == 0, "open " + name);
    const auto opened = Clock::now();
    Check(OpenPort(port, 4096, 4096) == 2, "second open refused");
    Check(ConfigurePort(port, DefaultPortMode) == 0, "9600 8N1, DTR and RTS on");
    Check(ConfigurePort(port, 0x700) == 2, "parity code 7 rejected");
    Check(SetReadTimeout(port, 2000) == 0 && SetWriteTimeout(port, 1000) == 0, "time-outs set");
    Check(PurgeInput(port) == 0, "input purged before the first tick");

    TComLink link(port);
    TGeiger geiger;
    int attempts = 0;
    while (geiger.Ticks.size() < 3)
      ReaderPass(geiger, link, attempts);
    std::printf("ticks: running counts %u %u %u\n", geiger.Ticks[0], geiger.Ticks[1],
                geiger.Ticks[2]);
    Check(geiger.Ticks[0] <= geiger.Ticks[1] && geiger.Ticks[1] <= geiger.Ticks[2],
          "three tick messages, counts rising");

    Serve(geiger, link, reqIdentify);
    std::printf("identify: '@' -> device type %d, revision %d\n", geiger.DeviceType,
                geiger.Revision);
    Check(geiger.Request == reqIdle && geiger.DeviceType == 1 && geiger.Revision == 13,
          "identify answered");

    Serve(geiger, link, reqReadSettings);
    std::printf("read settings: 'R' 00 06 -> average %d, alarms %d/%d, options %d\n",
                geiger.AverageTime, geiger.AlarmLevel1, geiger.AlarmLevel2, geiger.Options);
    Check(geiger.Request == reqIdle && geiger.AverageTime == 1 && geiger.AlarmLevel1 == 100 &&
              geiger.AlarmLevel2 == 200 && geiger.Options == 6,
          "settings read");

    // Just after a tick the line is quiet for most of a second.
    const size_t before = geiger.Ticks.size();
    while (geiger.Ticks.size() == before)
      ReaderPass(geiger, link, attempts);
    Check(SetReadTimeout(port, 200) == 0, "read time-out 200 ms");
    auto start = Clock::now();
    const int32_t quiet = ReadByte(port);
    const long long waited = MillisSince(start);
    std::printf("read time-out: ReadByte gave %d after %lld ms\n", quiet, waited);
    Check(quiet == -1 && waited >= 150 && waited < 900, "read timed out after its time-out");
    uint8_t block[8];
    start = Clock::now();
    const int32_t got = ReadBlock(port, block, 8);
    std::printf("block read time-out: %d bytes after %lld ms\n", got, MillisSince(start));
    Check(got < 8, "block read timed out short");

    // Unread ticks pile up in the input queue; a purge drops them.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const int32_t waiting = GetBytesWaiting(port);
    std::printf("purge: %d bytes waiting\n", waiting);
    Check(waiting >= 5, "unread tick messages waiting");
    Check(PurgeInput(port) == 0 && GetBytesWaiting(port) == 0, "purge emptied the input");

    // The counter hangs up HANGUP_MS after the port was opened; until then a
    // tick comes every second. After it, reads give nothing and end within
    // their time-out: three in a row.
    Check(SetReadTimeout(port, 2000) == 0, "read time-out 2000 ms");
    int quietReads = 0;
    long long quietFrom = 0;
    while (quietReads < 3) {
      if (MillisSince(opened) > HangUpMs + 20000)
        Fail("the line never went quiet");
      const auto readStart = Clock::now();
      const int32_t r = ReadByte(port);
      const long long took = MillisSince(readStart);
      if (r != -1) {
        quietReads = 0;
        continue;
      }
      if (took > 3000)
        Fail("a read took " + std::to_string(took) + " ms with a time-out of 2000 ms");
      if (quietReads++ == 0)
        quietFrom = MillisSince(opened) - took;
    }
    std::printf("hang-up: no data from %lld ms after the open (hang-up at %d ms)\n", quietFrom,
                HangUpMs);
    Check(quietFrom >= HangUpMs - 1500, "the line went quiet at the hang-up, not before");
    Check(GetBytesWaiting(port) == 0, "nothing waiting after the hang-up");
    Check(ClosePort(port) == 0, "close " + name);
    Check(CheckPort(port) == 1 && ReadByte(port) == 0, "closed port unusable again");
  } catch (const std::exception &e) {
    Fail(std::string("exception: ") + e.what());
  }
  std::puts("all checks passed");
  return 0;
}
