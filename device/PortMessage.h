// What the user is told when a port cannot be used: which port and why,
// and for a device the user may not open, how to be allowed.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "device/Serial.h"

// One line: the port's name and the reason, for example
// "/dev/ttyUSB0: 他のプログラムが使用中です".
QString PortErrorLine(const std::string &port, TPortError error);
// The same for the last OpenPort of a port number.
QString PortErrorLine(int32_t port);

// The group that owns a device file (POSIX), whose members may open it;
// empty when it cannot be told.
std::string DeviceGroup(const std::string &path);
