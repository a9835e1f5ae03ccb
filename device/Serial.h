// The serial layer: free functions keyed by port number (1..256). The layer
// keeps one handle per port number; callers never hold a handle. Failures are
// small result codes; nothing here throws or shows anything.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t MaxPortNumber = 256;

// The one line mode the program uses: 9600 baud, 1 stop bit, no parity,
// 8 data bits, DTR and RTS on, no CTS/DSR flow, no XON/XOFF.
constexpr uint32_t DefaultPortMode = 0x2A225117;

int32_t CheckPort(int32_t port);                                   // 0 usable; 1 not
int32_t OpenPort(int32_t port, int32_t inQueue, int32_t outQueue); // 0,1,2,3
int32_t ConfigurePort(int32_t port, uint32_t mode); // 0 applied; 1 unusable; 2 rejected
int32_t SetReadTimeout(int32_t port, uint32_t ms);  // 0; 1; 2
int32_t SetWriteTimeout(int32_t port, uint32_t ms); // 0; 1; 2
int32_t ClosePort(int32_t port);                    // 0 closed; 1 unusable; 2 close failed
int32_t GetBytesWaiting(int32_t port);              // input bytes waiting; 0 unusable
int32_t ReadBlock(int32_t port, uint8_t *buffer, int32_t count); // bytes read
int32_t ReadByte(int32_t port);                                  // 0..255; -1 none; 0 unusable
int32_t WriteByte(int32_t port, uint8_t byte);                   // bytes written (1 or 0)
int32_t PurgeInput(int32_t port);                                // 0 done; 1 unusable

// Why the last OpenPort of a port failed, for a message that says why.
enum class TPortError {
  None,             // the last open succeeded (or none was made)
  NoSuchDevice,     // nothing at that name: unplugged, or a wrong name
  PermissionDenied, // the user may not open the device
  Busy,             // another program holds it (or this program already does)
  NotATerminal,     // there is something, but no serial port
  Other
};
TPortError LastOpenError(int32_t port);

// Makes every blocking read or write on the port, the one under way included,
// return at once without data until the port is closed. Lets a worker that is
// blocked on the line be stopped without waiting for its read time-out.
int32_t AbortPort(int32_t port); // 0 done; 1 unusable

// The port number of a port-list entry. On Windows "COMn" gives n (the text
// after the first three characters; throws std::invalid_argument when that
// is not a number). Elsewhere an entry is a device path, which gets a number
// of its own the first time it is named (the same path, the same number);
// throws std::invalid_argument for an empty name or when all numbers are taken.
int32_t PortNumberFromName(const std::string &name);
// The device path or name a port number stands for; empty when none.
std::string PortName(int32_t port);
