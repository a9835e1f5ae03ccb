// The logging step: a period's line to the day's file when the period ends,
// and to whoever passes periods on.
#pragma once

#include <cstdint>
#include <string>

#include "measure/DateTime.h"
#include "measure/LogBacklog.h"
#include "measure/Period.h"
#include "measure/TickData.h"

enum class TLogOutcome { NotDue, Written, NotWritten, FolderError };

// A period's values and its line exactly as the file gets it (the line is
// made also when logging is off), for whoever passes periods on.
struct TPeriodLine {
  TDateTime Start = 0;
  TDateTime End = 0; // time of the latest minute sample
  double StartCount = 0;
  double Counts = 0; // Sum() of the period
  double Cpm = 0;    // mean count rate
  double Dose = 0;   // uSv/h of the mean rate
  std::string Line;
};

class TPeriodSink {
public:
  virtual ~TPeriodSink() = default;
  virtual void PeriodEnded(const TPeriodLine &period) = 0;
};

// The logging step of one processed second t with the running count v.
// FolderError: the folder could not be created; the period did not advance.
// Every other period end is also handed to the sink, when there is one. The
// next period starts at t with v, and its ring holds none of the minutes just
// logged. folderKnown: the folder has taken lines before; gone now (its parent
// too), it is made again when it can be and the lines wait meanwhile.
TLogOutcome LogStep(TDateTime t, uint32_t v, TTickData &saveData, double background,
                    double coefficient, TSaveState &saveState, const std::string &folder,
                    bool omission, TLogBacklog &backlog, TPeriodSink *sink = nullptr,
                    bool folderKnown = false);

// The line has failed and a reconnect will be tried: the unfinished period is
// logged at once, up to its latest whole minute, and handed to the sink. A
// period without a whole minute yet gives nothing (NotDue). A folder that
// cannot be created keeps the line waiting in the backlog: the connection has
// ended already. The ring is emptied either way, so nothing is logged twice.
TLogOutcome LogCutPeriod(TTickData &saveData, double background, double coefficient,
                         TSaveState &saveState, const std::string &folder, bool omission,
                         TLogBacklog &backlog, TPeriodSink *sink = nullptr,
                         bool folderKnown = false);
