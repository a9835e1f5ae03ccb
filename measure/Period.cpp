#include "measure/Period.h"

#include <algorithm>
#include <cmath>

#include "measure/LogFile.h"

namespace {

// Pieces 4 to 8 of a summary: period end, counts, three empty fields' commas
// and the mean count rate. Shared by the full and the short line.
std::string PeriodBody(const TTickData &period, double avg) {
  const TDateTime end = period.Latest().Time;
  std::string s = FormatDateTime(",yyyy/mm/dd,", end);
  s += FormatDateTime("hh:nn,", end);
  s += FloatToStr(period.Sum());
  s += ",,,";
  s += FormatFloat("0.0", avg);
  return s;
}

// Minutes since 30 December 1899 of the minute t lies in.
int64_t MinuteNumber(TDateTime t) {
  return static_cast<int64_t>(std::llround(DateOf(t))) * 1440 + SecondsOfDay(t) / 60;
}

} // namespace

double PeriodDose(double avg, double background, double coefficient) {
  double x = avg - background;
  if (x < 0)
    x = 0;
  return coefficient * x;
}

uint32_t PeriodMinutes(const TTickData &period) {
  if (period.Data.empty())
    return 0;
  const int64_t spanned = MinuteNumber(period.Latest().Time) - MinuteNumber(period.StartTime);
  // A period that spans no boundary (its first second was a period end, or
  // the clock was set back) has only the samples it holds.
  if (spanned <= 0)
    return static_cast<uint32_t>(period.Data.size());
  return static_cast<uint32_t>(std::min<int64_t>(spanned, UINT32_MAX));
}

double PeriodAverage(const TTickData &period) {
  const uint32_t minutes = PeriodMinutes(period);
  if (minutes == 0)
    return 0.0;
  // The first period of a connection began between two boundaries: its
  // counts are those of the seconds since the connect, not of whole minutes.
  if (period.FromConnect) {
    const double seconds = std::round((period.Latest().Time - period.StartTime) * 86400.0);
    if (seconds > 0 && seconds < 60.0 * minutes)
      return period.Sum() * 60.0 / seconds;
  }
  return period.Sum() / minutes;
}

std::string MakeSummaryLine(const TTickData &period, double background, double coefficient) {
  const double avg = PeriodAverage(period);
  const double dose = PeriodDose(avg, background, coefficient);
  std::string s = FormatDateTime("yyyy/mm/dd,", period.StartTime);
  s += FormatDateTime("hh:nn,", period.StartTime);
  s += FloatToStr(period.StartCount);
  s += PeriodBody(period, avg);
  s += ",";
  s += FloatToStr(background);
  s += ",";
  s += FloatToStr(coefficient);
  s += ",";
  s += FormatFloat("0.000", dose);
  return s;
}

std::string MakeLogLine(const TTickData &period, double background, double coefficient,
                        TSaveState &saveState, bool omission) {
  const std::string full = MakeSummaryLine(period, background, coefficient);
  if (!omission)
    return full;
  if (saveState == TSaveState::FullLineNext) {
    saveState = TSaveState::FullLineWritten;
    return full;
  }
  if (saveState != TSaveState::FullLineWritten)
    return full;
  const double avg = PeriodAverage(period);
  std::string s = FormatDateTime(",hh:nn,", period.StartTime);
  s += FloatToStr(period.StartCount);
  s += PeriodBody(period, avg);
  s += ",,,";
  s += FormatFloat("0.000", PeriodDose(avg, background, coefficient));
  return s;
}

std::string LogFileName(const std::string &folder, TDateTime startTime) {
  std::string name = folder;
  if (!name.empty())
    name += PathSeparator;
  name += FormatDateTime("yyyymmdd", startTime);
  name += ".csv";
  return name;
}

void NextPeriod(TTickData &period, TDateTime t, uint32_t v) {
  period.StartCount = static_cast<double>(v);
  period.StartTime = t;
  period.FromConnect = false;
  period.Clear();
}
