// The measurement of one connection: the settings read at each connect, the
// rings of seconds, of the averaging window, of the graph, of the logging
// period and of each scheduled command, and where the count stands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/DateTime.h"
#include "measure/Measure.h"
#include "measure/Period.h"
#include "measure/TickData.h"

class TIniFile;

struct TMeasurement {
  // From the settings file, read at each connect.
  double Coefficient = 0; // uSv/h per cpm
  double BackGround = 0;  // cpm taken off before the dose
  double YStep = 0;       // the graph's grid step in cpm
  std::string Folder;     // where the daily files go
  bool Omission = false;  // short lines after each file's full line
  TSaveState SaveState = TSaveState::Off;

  TTickData SecondData;             // counts of each second since the minute began
  TTickData AverageData;            // counts of each second of the averaging window
  TTickData ViewData;               // the graph: cpm of each second
  TTickData SaveData;               // counts of each minute of the logging period
  std::vector<TTickData> Schedules; // the same for each scheduled command

  TDateTime LastSecond = 0; // the second processed last
  uint32_t LastCount = 0;   // the counter's running count then
  // No count has come since the connect: the first one is the baseline.
  bool AwaitingBaseline = false;
  // Left by a line failure for the reconnect's first count.
  TLineCut LineCut;

  // The connect step: the settings read, the rings sized and emptied, the
  // first count awaited as the baseline. A reconnect after a line failure
  // keeps the cut, so that the count can go on from it.
  void Start(const TIniFile &ini, bool keepCut);
};
