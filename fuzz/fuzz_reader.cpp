// The reader thread's side of the line on an arbitrary byte stream: tick
// messages, stray bytes, and the four exchanges at whatever point the input
// lets a request be served.
//
// Input: the first byte picks the firmware revision. The rest is what the
// counter sends; a '|' marks a quiet line (no input waiting, so a pending
// request is served) and the byte after it is the request the user-interface
// side places next if the slot is free. When the input runs out the link
// fails the way a silent port does.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <time.h>

#include "FuzzFile.h"
#include "device/Geiger.h"

// The reader pauses 10 ms after serving a request so as not to spin on a
// real port; here the time would only slow the search down.
extern "C" int nanosleep(const struct timespec *, struct timespec *) {
  return 0;
}

namespace {

constexpr uint8_t QuietMark = '|';

class TFuzzLink : public TByteLink {
public:
  TFuzzLink(const uint8_t *data, size_t size) : Data(data), Size(size) {}

  uint8_t ReceiveByte() override {
    if (Pos >= Size)
      throw std::runtime_error("通信エラー");
    ++Received;
    return Data[Pos++];
  }
  void ReceiveBlock(uint8_t *buffer, int32_t count) override {
    FUZZ_CHECK(count > 0 && count <= 128);
    if (Size - Pos < static_cast<size_t>(count))
      throw std::runtime_error("通信エラー");
    std::memcpy(buffer, Data + Pos, static_cast<size_t>(count));
    Pos += static_cast<size_t>(count);
    Received += static_cast<size_t>(count);
  }
  int32_t SendByte(uint8_t byte) override {
    Sent += static_cast<char>(byte);
    return 1;
  }
  int32_t BytesWaiting() override {
    if (Pos < Size && Data[Pos] == QuietMark) {
      ++Pos;
      Quiet = true;
      return 0;
    }
    return static_cast<int32_t>(Size - Pos);
  }
  void RequestChanged() override { ++Changes; }

  // After a quiet mark: the request the input places when the slot is free.
  int NextRequest(bool slotFree) {
    const bool quiet = Quiet;
    Quiet = false;
    if (!quiet || !slotFree || Pos >= Size)
      return -1;
    return Data[Pos++] % 5;
  }

  const uint8_t *Data;
  size_t Size, Pos = 0;
  bool Quiet = false;
  size_t Received = 0, Changes = 0;
  std::string Sent;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  TGeiger geiger;
  geiger.Revision = data[0];
  TFuzzLink link(data + 1, size - 1);
  int attempts = 0;
  size_t passes = 0;
  try {
    for (;;) {
      const size_t before = link.Pos;
      ReaderPass(geiger, link, attempts);
      ++passes;
      FUZZ_CHECK(link.Pos > before); // every pass takes input: no busy loop
      FUZZ_CHECK(attempts >= 0 && attempts < MaxRequestAttempts);
      const int32_t request = geiger.Request;
      FUZZ_CHECK(request >= reqFailed && request <= reqReadLog);
      if (const int next = link.NextRequest(request == reqFailed || request == reqIdle);
          next >= 0) {
        geiger.Request = next;
      }
    }
  } catch (const std::runtime_error &e) {
    FUZZ_CHECK(std::string(e.what()) == "通信エラー");
  }
  // Each tick message is a start byte and four count bytes; what was sent is
  // requests and their operands only.
  FUZZ_CHECK(geiger.Ticks.size() * 5 <= link.Received);
  FUZZ_CHECK(link.Sent.size() <= 10 * (passes + 1));
  return 0;
}
