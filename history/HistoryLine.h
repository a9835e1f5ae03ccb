// One logged line read: the live log's full and short lines and the lines
// of a downloaded device log, each a point in time with its figures.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class THistoryLayout { Full, Short, Device };

// One line of a file, read.
struct THistoryPoint {
  double Time = 0;     // the line's time: period end (live log) or record time (device log)
  double Cpm = 0;      // mean count rate of the line
  double Dose = 0;     // uSv/h of the line
  double Counts = 0;   // counts in the line's period
  float Minutes = 0;   // length of the line's period
  uint32_t Source = 0; // which file the line came from
  uint32_t Offset = 0; // where in that file the line starts
  uint32_t Length = 0; // the line's bytes without its line end
};

// What a short device-log line needs from the lines above it in its file.
struct THistoryLineContext {
  int Year = 0, Month = 0, Day = 0; // date of the last dated device line
  int LastMinuteOfDay = -1;         // its time, to notice passing midnight
};

// Reads one line without its line end. Full and short lines of the live log
// (twelve fields) and lines of a downloaded device log (ten fields, short
// ones dated by the line above). Nothing for a line that does not parse.
std::optional<THistoryPoint> ParseHistoryLine(std::string_view line, THistoryLineContext &context,
                                              THistoryLayout *layout = nullptr);

// The start count of a line of the live log (its third field), if it is
// one and the field is a count.
std::optional<double> LiveStartCount(std::string_view line);

// The coefficient (uSv/h per cpm) a full line carries: a live log's full
// line (its eleventh field) or a dated device-log line (its ninth); short
// lines leave it to the full line above them.
std::optional<double> LineCoefficient(std::string_view line);
