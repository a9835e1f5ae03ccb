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
