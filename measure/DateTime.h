// Points in local time as days since 1899-12-30 with the time of day as the
// fraction, and the formatting the program's texts and files use.
#pragma once

#include <functional>
#include <string>

using TDateTime = double;

struct TDateParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// algorithm), and back.
constexpr long long DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}
void CivilFromDays(long long days, int &y, int &m, int &d);

TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int milliSecond = 0);
TDateParts DecodeDateTime(TDateTime t);

// The current local time. Everything that needs "now" asks here, so tests
// can drive the clock.
TDateTime Now();
void SetClockForTesting(std::function<TDateTime()> clock); // empty: real clock

int MilliSecondOf(TDateTime t);
TDateTime ClearMilliSeconds(TDateTime t);
int SecondsOfDay(TDateTime t); // hours * 3600 + minutes * 60 + seconds
int DayOf(TDateTime t);        // day of the month
TDateTime DateOf(TDateTime t); // midnight of the same day
TDateTime IncMinute(TDateTime t, long long minutes);

// Patterns: yyyy, yy, mm (month, or minutes right after an hour), dd, hh,
// nn, ss; "/" and ":" are the date and time separators ("/" and ":"); other
// characters are copied. Quoted text ('...' or "...") is copied literally.
std::string FormatDateTime(const std::string &pattern, TDateTime t);
std::string TimeToStr(TDateTime t); // long time format, hh:nn:ss

// General form with up to 15 significant digits: 24.7, 30, 0, 1E-5.
std::string FloatToStr(double value);
// Number patterns of the form "0", "0.0", "0.000", optionally followed by a
// literal suffix (" cpm"). Rounds half away from zero like the original.
std::string FormatFloat(const std::string &pattern, double value);
