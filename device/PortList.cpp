/*
 * Builds the sorted list of serial port names and picks the entry to select in it. ChoosePort
 * drives the rest: it lists the present ports together with the extra paths of the settings, then
 * either places the named device or clamps the saved position to the list. Names enter the list
 * only through InsertSorted, so the saved position counts in CompareText order.
 */
#include "device/PortList.h"

#include "settings/IniFile.h"

#include <QFile>
#include <QSerialPortInfo>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

unsigned char FoldAscii(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

} // namespace

int CompareText(const std::string &a, const std::string &b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int d = FoldAscii(a[i]) - FoldAscii(b[i]);
    if (d != 0)
      return d;
  }
  // The common part is equal, so the shorter text comes first: COM1 before COM10. Digits compare
  // as characters, which puts COM10 before COM2.
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

void InsertSorted(std::vector<std::string> &items, const std::string &item) {
  const auto at = std::upper_bound(
      items.begin(), items.end(), item,
      [](const std::string &a, const std::string &b) { return CompareText(a, b) < 0; });
  items.insert(at, item);
}

int SelectedIndexForSaved(int32_t saved, int count) {
  int n = saved;
  // Raising to 1 must come before lowering to count: for an empty list n becomes 1, then 0, and -1
  // is returned. Saved 7 with 3 ports gives index 2.
  if (n < 1)
    n = 1;
  if (n > count)
    n = count;
  return n - 1;
}

std::vector<std::string> ListSerialPorts(const std::vector<std::string> &extra) {
  std::vector<std::string> ports;
  const auto available = QSerialPortInfo::availablePorts();
  for (const QSerialPortInfo &info : available) {
#ifdef _WIN32
    InsertSorted(ports, FromQString(info.portName()));
#else
    InsertSorted(ports, FromQString(info.systemLocation()));
#endif
  }
#ifdef _WIN32
  (void)extra;
#else
  for (const std::string &path : extra) {
    std::error_code ec;
    // With ec given, a path that cannot be examined counts as missing instead of throwing.
    if (path.empty() || !std::filesystem::exists(path, ec))
      continue;
    // The same device named twice would only shift the saved position.
    if (std::find(ports.begin(), ports.end(), path) != ports.end())
      continue;
    InsertSorted(ports, path);
  }
#endif
  return ports;
}

int PlaceDevice(std::vector<std::string> &ports, const std::string &device) {
  const auto same = [&device](const std::string &port) {
#ifdef _WIN32
    return CompareText(port, device) == 0;
#else
    return port == device;
#endif
  };
  auto at = std::find_if(ports.begin(), ports.end(), same);
  if (at == ports.end()) {
    InsertSorted(ports, device);
    // Searched again, since the insertion invalidates the iterator and InsertSorted returns no
    // position.
    at = std::find_if(ports.begin(), ports.end(), same);
  }
  return static_cast<int>(at - ports.begin());
}

std::vector<std::string> ExtraPortPaths(const TIniFile &ini) {
  std::vector<std::string> paths;
  for (std::string &item : SplitCommaText(ini.ReadString("Port", "Extra", "")))
    if (!item.empty())
      paths.push_back(std::move(item));
  return paths;
}

TPortChoice ChoosePort(const TIniFile &ini) {
  TPortChoice choice;
  choice.Ports = ListSerialPorts(ExtraPortPaths(ini));
  // A named device is the port, present or not; without one the saved
  // position chooses.
  const std::string device = ini.ReadString("Port", "Device", "");
  choice.DeviceNamed = !device.empty();
  // Read as text, because the integer default 0 could not tell a missing entry from a stored 0.
  choice.PositionSaved = !ini.ReadString("Port", "COM", "").empty();
  choice.Index = choice.DeviceNamed ? PlaceDevice(choice.Ports, device)
                                    : SelectedIndexForSaved(ini.ReadInteger("Port", "COM", 0),
                                                            static_cast<int>(choice.Ports.size()));
  return choice;
}
