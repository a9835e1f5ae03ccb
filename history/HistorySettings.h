// What the history window keeps in the settings file: the log folder it
// opens on, and the counter's alarm levels from the last connection, for a
// window opened without the counter.
#pragma once

#include <string>

// The log folder of the settings file (Logging/Folder), empty without one.
std::string SettingsLogFolder();

// The connected counter's alarm levels in cpm, written to the History
// section only when they changed (a reconnect leaves the file alone). A file
// that cannot be written is passed over: it is only a convenience.
void StoreAlarmLevels(double level1, double level2);

// Those levels as last stored (0: not known).
struct TStoredAlarmLevels {
  double Level1 = 0;
  double Level2 = 0;
};
TStoredAlarmLevels StoredAlarmLevels();
