// Times in the history: lines carry local time without a zone, kept as
// wall-clock seconds; their text and the date axis's labels.
#pragma once

#include <string>
#include <vector>

// Times are wall-clock seconds since 1970-01-01 00:00, counted as if the
// clock had no time zone: the lines carry local time without a zone, and
// a plot on this scale shows them as written.
double WallClockSeconds(int year, int month, int day, int hour, int minute);

// Formats a wall-clock time as "yyyy/MM/dd hh:mm".
std::string FormatWallClock(double seconds);

// Labels for the ticks of a date axis: the shortest of year, year/month,
// month/day, year/month/day, time over month/day and time with seconds
// over month/day that shows each tick whole and tells neighbours apart.
std::vector<std::string> HistoryTickLabels(const std::vector<double> &ticks);
