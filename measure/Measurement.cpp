/*
 * Puts the measurement into its starting state at a connect: settings read again, rings emptied,
 * counting restarted.
 */
#include "measure/Measurement.h"

#include "measure/Schedule.h"
#include "settings/IniFile.h"

void TMeasurement::Start(const TIniFile &ini, bool keepCut) {
  Coefficient = ini.ReadFloat("Graph", "Coefficient", 0.0);
  BackGround = ini.ReadFloat("Graph", "BackGround", 0.0);
  // A setting of 2 gives 120 slots; 0 keeps the size from an earlier connect.
  AverageData.Reset(RingSize(ini.ReadInteger("Graph", "AverageMinute", 1), 60, AverageData.Size));
  ViewData.Reset(RingSize(ini.ReadInteger("Graph", "ViewMinute", 1), 60, ViewData.Size));
  YStep = ini.ReadFloat("Graph", "YStep", 1.0);
  // The negated test also catches NaN.
  if (!(YStep > 0))
    YStep = 1.0;
  SaveState = ini.ReadBool("Logging", "Save", true) ? TSaveState::FullLineNext : TSaveState::Off;
  SaveData.Reset(RingSize(ini.ReadInteger("Logging", "SaveMinute", 1), 1, SaveData.Size));
  Folder = ini.ReadString("Logging", "Folder", "");
  Omission = ini.ReadBool("Logging", "Omission", false);
  Schedules = ReadSchedules(ini);

  LastSecond = 0;
  LastCount = 0;
  SecondData.Reset(60);
  // Otherwise DrainTicks would report the device's whole running count as one second's Delta.
  AwaitingBaseline = true;
  if (!keepCut)
    LineCut = TLineCut{};
}
