// The list of serial ports offered in the main window, kept in the order of a
// sorted combo box, and the choice of the saved entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TIniFile;

// Case-insensitive text order (ASCII letters folded, bytes compared as
// unsigned): negative, zero or positive.
int CompareText(const std::string &a, const std::string &b);

// Inserts the item at its place in CompareText order, after equal items, as
// a sorted combo box does with each added item; equal names are kept.
void InsertSorted(std::vector<std::string> &items, const std::string &item);

// Index to select for the saved 1-based position: below 1 counts as the
// first entry, beyond the list as the last; -1 for an empty list.
int SelectedIndexForSaved(int32_t saved, int count);

// The present serial ports, sorted. On Windows their COMn names; elsewhere
// their device paths, plus each path of extra that exists (listed as given,
// e.g. a pseudo-terminal link) and is not already listed.
std::vector<std::string> ListSerialPorts(const std::vector<std::string> &extra);

// Puts the device named by Port/Device into the list at its sorted place
// unless it is listed already (Windows: COMn names compared without regard
// to case), and returns its index. A device that is not present is listed
// all the same, so it can be chosen before it appears.
int PlaceDevice(std::vector<std::string> &ports, const std::string &device);

// Port/Extra of the settings file as comma text, empty items dropped.
std::vector<std::string> ExtraPortPaths(const TIniFile &ini);

// The port list of the settings file and the entry chosen in it: Port/Device
// when set (listed whether present or not), else the saved position
// Port/COM. Index -1: nothing to choose.
struct TPortChoice {
  std::vector<std::string> Ports;
  int Index = -1;
  bool DeviceNamed = false;   // Port/Device is set
  bool PositionSaved = false; // Port/COM is set
};
TPortChoice ChoosePort(const TIniFile &ini);
