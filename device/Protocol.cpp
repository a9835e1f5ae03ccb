/*
 * Speaks the counter's wire protocol from the reader thread. ReaderPass queues the count of one
 * tick message and, once no input is waiting, lets ServeRequest run the exchange that the request
 * slot asks for. An exchange stores reqIdle last, since that store hands the device members to the
 * waiting side. A refused one leaves its code in the slot and is repeated on a later pass, while a
 * receive that times out throws through all of this.
 */
#include <chrono>
#include <thread>

#include "device/Geiger.h"

int SettingsLength(uint8_t revision) {
  return revision > 12 ? 6 : 5;
}

uint32_t DecodeCount(const uint8_t bytes[4]) {
  // The casts come before the shifts because a byte promoted to int would overflow at << 24 from
  // 0x80 up. Bytes 10 27 00 00 (hex) give 10000.
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

namespace {
uint16_t ReceiveWord(TByteLink &link) {
  // Two statements fix the order of the reads; within one expression it would be unspecified. 2C
  // 01 (hex) gives 300.
  uint8_t lo = link.ReceiveByte();
  uint8_t hi = link.ReceiveByte();
  return static_cast<uint16_t>(lo | hi << 8);
}

// Sends the request byte and reads the answer: false when refused.
bool Accepted(TByteLink &link, uint8_t request) {
  link.SendByte(request);
  return link.ReceiveByte() != RefusedByte;
}
} // namespace

void IdentifyExchange(TGeiger &geiger, TByteLink &link) {
  link.SendByte(IdentifyByte);
  if (link.ReceiveByte() != IdentifyByte) {
    // ServeRequest still counts this as done, so a wrong reply fails at once, without further
    // attempts.
    geiger.Request = reqFailed;
    return;
  }
  geiger.DeviceType = link.ReceiveByte();
  geiger.Revision = link.ReceiveByte();
  geiger.Request = reqIdle;
}

bool ReadSettingsExchange(TGeiger &geiger, TByteLink &link) {
  if (!Accepted(link, ReadByteCode))
    return false;
  // Needs the Revision from an earlier identify exchange: 12 gives 5 bytes, 13 gives 6.
  const int n = SettingsLength(geiger.Revision);
  link.SendByte(0x00);
  link.SendByte(static_cast<uint8_t>(n));
  // The 5-byte form has no averaging byte; reading one would take the first alarm byte instead and
  // shift all that follows.
  geiger.AverageTime = n == 6 ? link.ReceiveByte() : 1;
  geiger.AlarmLevel1 = ReceiveWord(link);
  geiger.AlarmLevel2 = ReceiveWord(link);
  geiger.Options = link.ReceiveByte();
  geiger.Request = reqIdle;
  return true;
}

bool WriteSettingsExchange(TGeiger &geiger, TByteLink &link) {
  if (!Accepted(link, WriteByteCode))
    return false;
  const int n = SettingsLength(geiger.Revision);
  link.SendByte(0x00);
  link.SendByte(static_cast<uint8_t>(n));
  uint8_t data[6];
  int k = 0;
  if (n == 6)
    data[k++] = geiger.AverageTime;
  data[k++] = static_cast<uint8_t>(geiger.AlarmLevel1 & 0xFF);
  data[k++] = static_cast<uint8_t>(geiger.AlarmLevel1 >> 8);
  data[k++] = static_cast<uint8_t>(geiger.AlarmLevel2 & 0xFF);
  data[k++] = static_cast<uint8_t>(geiger.AlarmLevel2 >> 8);
  data[k++] = geiger.Options;
  bool allMatched = true;
  // Every byte is echoed; the exchange runs to its end even after a mismatch.
  for (int i = 0; i < k; ++i) {
    link.SendByte(data[i]);
    if (link.ReceiveByte() != data[i])
      allMatched = false;
  }
  // After a mismatch the slot keeps its code, so the whole set is sent again.
  if (allMatched)
    geiger.Request = reqIdle;
  return allMatched;
}

bool ReadLogExchange(TGeiger &geiger, TByteLink &link) {
  if (!Accepted(link, ReadByteCode))
    return false;
  link.SendByte(0x00);
  link.SendByte(0x80);
  // Received into a local block first, so a timeout leaves the previous LogData whole.
  uint8_t block[128];
  link.ReceiveBlock(block, 128);
  std::copy(std::begin(block), std::end(block), geiger.LogData.begin());
  geiger.Request = reqIdle;
  return true;
}

void ServeRequest(TGeiger &geiger, TByteLink &link, int &attempts) {
  const int32_t code = geiger.Request;
  bool done = true;
  switch (code) {
  case reqIdentify:
    IdentifyExchange(geiger, link);
    break;
  case reqWriteSettings:
    done = WriteSettingsExchange(geiger, link);
    break;
  case reqReadSettings:
    done = ReadSettingsExchange(geiger, link);
    break;
  case reqReadLog:
    done = ReadLogExchange(geiger, link);
    break;
  default:
    attempts = 0;
    return;
  }
  if (done) {
    attempts = 0;
  } else if (++attempts >= MaxRequestAttempts) {
    // A device that keeps refusing must not keep the waiting side waiting.
    attempts = 0;
    geiger.Request = reqFailed;
  } else {
    return; // tried again after the next tick message
  }
  // Comes after the slot has changed, so the woken side finds the result.
  link.RequestChanged();
}

void ReaderPass(TGeiger &geiger, TByteLink &link, int &attempts) {
  if (link.ReceiveByte() != TickStart)
    return; // stray byte, dropped
  uint8_t bytes[4];
  link.ReceiveBlock(bytes, 4);
  const uint32_t count = DecodeCount(bytes);
  // Taken only after the whole message has arrived: a slow line does not hold up the other thread,
  // and a throwing receive cannot leave the lock held.
  geiger.TickLock.Lock();
  geiger.Ticks.push_back(count);
  geiger.TickLock.Unlock();
  // Tick messages first: while input is waiting no request is served.
  if (link.BytesWaiting() != 0)
    return;
  ServeRequest(geiger, link, attempts);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
