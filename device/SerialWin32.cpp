// The serial layer on Win32 COM ports. Reads and writes are plain blocking
// ReadFile/WriteFile calls under the port's COMMTIMEOUTS.
#ifdef _WIN32

#include "device/Serial.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <charconv>
#include <cwchar>
#include <stdexcept>

namespace {

struct TPortEntry {
  // Set last by OpenPort, so that a thread that sees it set also sees the handle.
  std::atomic<int32_t> Open{0};
  std::atomic<HANDLE> Handle{INVALID_HANDLE_VALUE};
  std::atomic<bool> Aborted{false};
};

TPortEntry PortTable[MaxPortNumber + 1];
// Written and read by the user-interface thread only, as OpenPort is.
TPortError OpenErrors[MaxPortNumber + 1];

// Index 0 of every table means "leave unchanged" and is never looked up.
constexpr DWORD BaudRates[16] = {0,         CBR_110,    CBR_300,    CBR_600,   CBR_1200,  CBR_2400,
                                 CBR_4800,  CBR_9600,   CBR_14400,  CBR_19200, CBR_38400, CBR_56000,
                                 CBR_57600, CBR_115200, CBR_128000, CBR_256000};

bool InRange(int32_t port) {
  return port >= 1 && port <= MaxPortNumber;
}

HANDLE PortHandle(int32_t port) {
  return PortTable[port].Handle.load();
}

} // namespace

int32_t CheckPort(int32_t port) {
  if (!InRange(port))
    return 1;
  return PortTable[port].Open.load() == 0 ? 1 : 0;
}

int32_t OpenPort(int32_t port, int32_t inQueue, int32_t outQueue) {
  if (!InRange(port))
    return 1;
  TPortEntry &entry = PortTable[port];
  if (entry.Open.load() != 0) {
    OpenErrors[port] = TPortError::Busy;
    return 2;
  }
  wchar_t name[11];
  std::swprintf(name, 11, L"\\\\.\\COM%d", static_cast<int>(port));
  // No sharing: the port is ours alone. No overlapped I/O: reads and writes
  // block the calling thread under the time-outs.
  const HANDLE handle =
      ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  entry.Handle.store(handle);
  if (handle == INVALID_HANDLE_VALUE) {
    // A COM port another program holds refuses access.
    const DWORD error = ::GetLastError();
    OpenErrors[port] =
        error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? TPortError::NoSuchDevice
        : error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? TPortError::Busy
                                                                           : TPortError::Other;
    return 3;
  }
  OpenErrors[port] = TPortError::None;
  ::SetupComm(handle, static_cast<DWORD>(inQueue), static_cast<DWORD>(outQueue));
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
  const HANDLE handle = PortHandle(port);
  DCB dcb{};
  dcb.DCBlength = sizeof(dcb);
  if (!::GetCommState(handle, &dcb))
    return 2; // without the current settings the untouched members are unknown

  if (const uint32_t baud = mode & 0xF; baud != 0)
    dcb.BaudRate = BaudRates[baud];

  if (const uint32_t stop = (mode >> 4) & 0x3; stop != 0)
    dcb.StopBits = static_cast<BYTE>(stop - 1); // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS

  if (const uint32_t parity = (mode >> 8) & 0x7; parity != 0) {
    if (parity > 5)
      return 2;
    dcb.Parity = static_cast<BYTE>(parity - 1); // NOPARITY .. SPACEPARITY
    if (parity == 1) {
      dcb.fParity = FALSE;
      dcb.fErrorChar = FALSE;
    } else {
      // A byte received with a parity error is replaced by a space.
      dcb.fParity = TRUE;
      dcb.fErrorChar = TRUE;
      dcb.ErrorChar = 0x20;
    }
  }

  if (const uint32_t size = (mode >> 12) & 0x7; size != 0) {
    if (size > 5)
      return 2;
    dcb.ByteSize = static_cast<BYTE>(size + 3); // 4 .. 8 data bits
  }

  if (const uint32_t dtr = (mode >> 16) & 0x3; dtr != 0)
    dcb.fDtrControl = dtr - 1; // DISABLE, ENABLE, HANDSHAKE

  if (const uint32_t rts = (mode >> 20) & 0x7; rts != 0) {
    if (rts > 4)
      return 2;
    dcb.fRtsControl = rts - 1; // DISABLE, ENABLE, HANDSHAKE, TOGGLE
  }

  if (mode & (1u << 24))
    dcb.fOutxCtsFlow = TRUE;
  if (mode & (1u << 25))
    dcb.fOutxCtsFlow = FALSE;
  if (mode & (1u << 26))
    dcb.fOutxDsrFlow = TRUE;
  if (mode & (1u << 27))
    dcb.fOutxDsrFlow = FALSE;

  if (const uint32_t soft = (mode >> 28) & 0x3; soft == 1 || soft == 2) {
    dcb.fOutX = soft == 1 ? TRUE : FALSE;
    dcb.fInX = soft == 1 ? TRUE : FALSE;
    dcb.fTXContinueOnXoff = FALSE;
  }

  return ::SetCommState(handle, &dcb) ? 0 : 2;
}

int32_t SetReadTimeout(int32_t port, uint32_t ms) {
  if (CheckPort(port) != 0)
    return 1;
  if (PortTable[port].Aborted.load())
    return 0; // keep the immediate time-outs that AbortPort set
  const HANDLE handle = PortHandle(port);
  COMMTIMEOUTS timeouts{};
  ::GetCommTimeouts(handle, &timeouts);
  timeouts.ReadIntervalTimeout = ms;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = ms;
  return ::SetCommTimeouts(handle, &timeouts) ? 0 : 2;
}

int32_t SetWriteTimeout(int32_t port, uint32_t ms) {
  if (CheckPort(port) != 0)
    return 1;
  if (PortTable[port].Aborted.load())
    return 0;
  const HANDLE handle = PortHandle(port);
  COMMTIMEOUTS timeouts{};
  ::GetCommTimeouts(handle, &timeouts);
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = ms;
  return ::SetCommTimeouts(handle, &timeouts) ? 0 : 2;
}

int32_t ClosePort(int32_t port) {
  if (CheckPort(port) != 0)
    return 1;
  TPortEntry &entry = PortTable[port];
  if (!::CloseHandle(entry.Handle.load()))
    return 2;
  entry.Open.store(0);
  entry.Handle.store(INVALID_HANDLE_VALUE);
  return 0;
}

int32_t GetBytesWaiting(int32_t port) {
  if (CheckPort(port) != 0)
    return 0;
  DWORD errors = 0;
  COMSTAT status{};
  // Also clears a pending line error, so that reading can go on after it.
  ::ClearCommError(PortHandle(port), &errors, &status);
  return static_cast<int32_t>(status.cbInQue);
}

int32_t ReadBlock(int32_t port, uint8_t *buffer, int32_t count) {
  if (CheckPort(port) != 0 || buffer == nullptr || count <= 0 || PortTable[port].Aborted.load())
    return 0;
  DWORD read = 0;
  ::ReadFile(PortHandle(port), buffer, static_cast<DWORD>(count), &read, nullptr);
  return static_cast<int32_t>(read);
}

int32_t ReadByte(int32_t port) {
  if (CheckPort(port) != 0)
    return 0;
  if (PortTable[port].Aborted.load())
    return -1;
  DWORD word = 0;
  DWORD read = 0;
  ::ReadFile(PortHandle(port), &word, 1, &read, nullptr);
  if (read == 0)
    return -1;
  return static_cast<int32_t>(word & 0xFF);
}

int32_t WriteByte(int32_t port, uint8_t byte) {
  if (CheckPort(port) != 0 || PortTable[port].Aborted.load())
    return 0;
  DWORD written = 0;
  ::WriteFile(PortHandle(port), &byte, 1, &written, nullptr);
  return static_cast<int32_t>(written);
}

int32_t PurgeInput(int32_t port) {
  if (CheckPort(port) != 0)
    return 1;
  ::PurgeComm(PortHandle(port), PURGE_RXCLEAR);
  return 0;
}

int32_t AbortPort(int32_t port) {
  if (CheckPort(port) != 0)
    return 1;
  TPortEntry &entry = PortTable[port];
  entry.Aborted.store(true);
  const HANDLE handle = entry.Handle.load();
  // Immediate time-outs cover a read that starts between the flag test and the
  // cancel; the cancel ends the one already blocked.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.WriteTotalTimeoutConstant = 1;
  ::SetCommTimeouts(handle, &timeouts);
  ::CancelIoEx(handle, nullptr);
  return 0;
}

int32_t PortNumberFromName(const std::string &name) {
  if (name.size() < 4)
    throw std::invalid_argument("not a COM port name: " + name);
  const char *first = name.data() + 3;
  const char *last = name.data() + name.size();
  int32_t number = 0;
  const auto [end, error] = std::from_chars(first, last, number, 10);
  if (error != std::errc() || end != last)
    throw std::invalid_argument("not a COM port name: " + name);
  return number;
}

std::string PortName(int32_t port) {
  return InRange(port) ? "COM" + std::to_string(port) : std::string();
}

TPortError LastOpenError(int32_t port) {
  return InRange(port) ? OpenErrors[port] : TPortError::NoSuchDevice;
}

#endif // _WIN32
