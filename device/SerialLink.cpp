#include "device/SerialLink.h"

#include <stdexcept>

#include "device/Serial.h"
#include "device/ThreadComponent.h"

void TSerialLink::LineFailure() {
  // A read cut short because the reader was asked to stop is no failure of
  // the line; only a real one may start the reconnect tries.
  if (!Reader.Terminated())
    Failed = true;
  Reader.Terminate();
  throw std::runtime_error("通信エラー");
}

uint8_t TSerialLink::ReceiveByte() {
  const int32_t r = ReadByte(Port);
  if (r == -1)
    LineFailure();
  return static_cast<uint8_t>(r);
}

void TSerialLink::ReceiveBlock(uint8_t *buffer, int32_t count) {
  if (ReadBlock(Port, buffer, count) != count)
    LineFailure();
}

int32_t TSerialLink::SendByte(uint8_t byte) {
  return WriteByte(Port, byte);
}

int32_t TSerialLink::BytesWaiting() {
  return GetBytesWaiting(Port);
}

void TSerialLink::RequestChanged() {
  if (OnRequestChanged)
    OnRequestChanged();
}
