// The reader thread's line: the serial layer's port of the connection as a
// TByteLink. A read that fails ends the reader; only a failure that nobody
// asked for counts as a line failure (a reconnect may follow it).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "device/Geiger.h"

class TIdThreadComponent;

class TSerialLink : public TByteLink {
public:
  explicit TSerialLink(TIdThreadComponent &reader) : Reader(reader) {}

  // The port of the connection; set by the user-interface thread before the
  // reader starts, not changed while it runs.
  int32_t Port = 0;
  // Called on the reader thread when an exchange changed the request slot.
  std::function<void()> OnRequestChanged;

  // The reader ended on a read that failed without being asked to stop.
  bool LineFailed() const { return Failed; }
  bool TakeLineFailed() { return Failed.exchange(false); }
  void ClearLineFailed() { Failed = false; }
  void SetLineFailed() { Failed = true; }

  uint8_t ReceiveByte() override;
  void ReceiveBlock(uint8_t *buffer, int32_t count) override;
  int32_t SendByte(uint8_t byte) override;
  int32_t BytesWaiting() override;
  void RequestChanged() override;

private:
  [[noreturn]] void LineFailure();
  TIdThreadComponent &Reader;
  std::atomic<bool> Failed{false};
};
