/*
 * Reads the log folder and keeps the two alarm levels in the settings file through TIniFile. Each
 * function first checks that the file exists, so without one the readers give empty or zero values
 * and StoreAlarmLevels does nothing.
 */
#include "history/HistorySettings.h"

#include <algorithm>
#include <exception>

#include "measure/DateTime.h"
#include "settings/IniFile.h"

namespace {
const char *const Section = "History";
} // namespace

std::string SettingsLogFolder() {
  const std::string path = SettingsFilePath();
  if (!FileExists(path))
    return std::string();
  return TIniFile(path).ReadString("Logging", "Folder", "");
}

void StoreAlarmLevels(double level1, double level2) {
  const std::string path = SettingsFilePath();
  if (!FileExists(path))
    return;
  try {
    TIniFile ini(path);
    // The comparison is on the text as written, so a difference the format rounds away causes no
    // write.
    const std::string one = FormatFloat("0.###", level1), two = FormatFloat("0.###", level2);
    if (ini.ReadString(Section, "AlarmLevel1", "") != one)
      ini.WriteString(Section, "AlarmLevel1", one);
    if (ini.ReadString(Section, "AlarmLevel2", "") != two)
      ini.WriteString(Section, "AlarmLevel2", two);
  } catch (const std::exception &) {
    // Only a convenience for the next history window: connecting goes on.
  }
}

TStoredAlarmLevels StoredAlarmLevels() {
  const std::string path = SettingsFilePath();
  if (!FileExists(path))
    return {};
  const TIniFile ini(path);
  // A negative entry is read as 0, which means not known.
  return {std::max(0.0, ini.ReadFloat(Section, "AlarmLevel1", 0)),
          std::max(0.0, ini.ReadFloat(Section, "AlarmLevel2", 0))};
}
