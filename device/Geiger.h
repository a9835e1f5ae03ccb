// The device record shared by the user-interface thread and the reader
// thread, the request codes of its request slot, and the exchanges of the
// counter's wire protocol.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

enum TRequest : int32_t {
  reqFailed = -1,
  reqIdle = 0,
  reqIdentify = 1,
  reqWriteSettings = 2,
  reqReadSettings = 3,
  reqReadLog = 4,
};

// Owns one lock; the type of TGeiger::TickLock.
class TCritical {
public:
  void Lock() { Mutex.lock(); }
  void Unlock() { Mutex.unlock(); }

private:
  std::mutex Mutex;
};

class TGeiger {
public:
  uint8_t Connected = 0;
  uint8_t DeviceType = 0;
  uint8_t Revision = 0; // firmware revision x 10
  uint8_t AverageTime = 0;
  uint16_t AlarmLevel1 = 0;
  uint16_t AlarmLevel2 = 0;
  uint8_t Options = 0; // bit 0 OUT level, bit 1 LED, bit 2 click
  std::array<uint8_t, 128> LogData{};
  std::deque<uint32_t> Ticks; // guarded by TickLock
  TCritical TickLock;
  // The request slot. Storing a code also hands over the members above: the
  // side that fills them stores the code afterwards, the other side reads
  // them only after it has seen the code.
  std::atomic<int32_t> Request{reqIdle};
};

constexpr uint8_t TickStart = '.';
constexpr uint8_t IdentifyByte = '@';
constexpr uint8_t ReadByteCode = 'R';
constexpr uint8_t WriteByteCode = 'W';
constexpr uint8_t RefusedByte = 'x';

// A device refusing a request (or echoing wrongly) this many times in a row
// gets the request failed instead of repeated for ever.
constexpr int MaxRequestAttempts = 5;

// The reader thread's view of the line. Receive operations throw
// std::runtime_error ("通信エラー") when the bytes do not arrive in time.
class TByteLink {
public:
  virtual ~TByteLink() = default;
  virtual uint8_t ReceiveByte() = 0;
  virtual void ReceiveBlock(uint8_t *buffer, int32_t count) = 0;
  virtual int32_t SendByte(uint8_t byte) = 0;
  virtual int32_t BytesWaiting() = 0;
  // Told after an exchange changed the request slot, so a waiting side
  // can look again.
  virtual void RequestChanged() {}
};

// Number of settings bytes the revision exchanges: 6 above 12, else 5.
int SettingsLength(uint8_t revision);
uint32_t DecodeCount(const uint8_t bytes[4]); // least significant byte first

// One exchange each, byte for byte; they set Request as the protocol says.
// 'true' when the exchange completed (Request then reqIdle), false when the
// device refused or an echo did not match (Request left as it was), except
// that IdentifyExchange sets reqFailed on a wrong reply.
void IdentifyExchange(TGeiger &geiger, TByteLink &link);
bool ReadSettingsExchange(TGeiger &geiger, TByteLink &link);
bool WriteSettingsExchange(TGeiger &geiger, TByteLink &link);
bool ReadLogExchange(TGeiger &geiger, TByteLink &link);

// Carries out the pending request, if any, after a tick message. 'attempts'
// is the reader's own count of tries of the current request; past
// MaxRequestAttempts refusals the request becomes reqFailed.
void ServeRequest(TGeiger &geiger, TByteLink &link, int &attempts);

// One pass of the reader loop: drops bytes until a tick message, queues its
// count, and when no input is waiting serves the request and sleeps 10 ms.
void ReaderPass(TGeiger &geiger, TByteLink &link, int &attempts);
