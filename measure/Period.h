// A logging or schedule period: its minutes, mean rate and dose, the lines
// made of it, the day's file it goes to, and the start of the next one.
#pragma once

#include <cstdint>
#include <string>

#include "measure/DateTime.h"
#include "measure/TickData.h"

// The minute boundaries a period spans, after its start up to its latest
// minute sample: the minute samples it should hold. A boundary whose second
// was not processed gave no sample of its own (its counts went into the next
// one), so the mean rate divides by these, not by the samples held.
uint32_t PeriodMinutes(const TTickData &period);
// Counts of the period over its minutes, in cpm; 0 for an empty period. A
// period that began at the connect is taken over its seconds instead.
double PeriodAverage(const TTickData &period);

// uSv/h of a mean rate: coefficient x (avg - background), never below 0.
double PeriodDose(double avg, double background, double coefficient);

// Whether log lines are written, and where the day's file stands: its first
// line is always the full line; with Logging/Omission the lines after it
// leave out what the full line said.
enum class TSaveState {
  Off,            // no lines are written
  FullLineNext,   // the next line is full: a new file, or new counter settings
  FullLineWritten // the file has its full line
};

std::string MakeSummaryLine(const TTickData &period, double background, double coefficient);
std::string MakeLogLine(const TTickData &period, double background, double coefficient,
                        TSaveState &saveState, bool omission);

// Folder + separator + yyyymmdd of the period start + ".csv"; only the date
// part when the folder is empty.
std::string LogFileName(const std::string &folder, TDateTime startTime);

// The next period starts at t with the count v. The minutes just logged
// leave the ring: a minute boundary that is not processed adds no sample, and
// a sample of the period before must not fill its place.
void NextPeriod(TTickData &period, TDateTime t, uint32_t v);
