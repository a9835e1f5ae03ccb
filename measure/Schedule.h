// Scheduled commands: programs opened at the end of each of their periods
// with the period's summary line as their argument.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/DateTime.h"
#include "measure/TickData.h"

class TIniFile;

// The schedule entries of the settings file, keys "0" to "9" in order.
std::vector<TTickData> ReadSchedules(const TIniFile &ini);

// Opens the command detached and without a window, not waited for, with the
// argument as its single argument. False when it could not be started.
bool StartDetached(const std::string &command, const std::string &argument);

// Starts every entry whose period ends at t and begins its next period.
void RunSchedules(TDateTime t, uint32_t v, std::vector<TTickData> &schedules, double background,
                  double coefficient);
// The line has failed (see LogCutPeriod): every entry with a whole minute in
// its period is started with the summary up to that minute; all are emptied.
void RunCutSchedules(std::vector<TTickData> &schedules, double background, double coefficient);
