#include "history/HistoryLine.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "measure/DateTime.h"

namespace {

constexpr double SecondsPerDay = 86400.0;

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
    return 29;
  return days[m - 1];
}

bool Digits(std::string_view s, int &value) {
  if (s.empty())
    return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9')
      return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

// "yyyy/mm/dd"
bool ParseDate(std::string_view s, int &y, int &m, int &d) {
  if (s.size() != 10 || s[4] != '/' || s[7] != '/')
    return false;
  if (!Digits(s.substr(0, 4), y) || !Digits(s.substr(5, 2), m) || !Digits(s.substr(8, 2), d))
    return false;
  return y >= 1900 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

// "hh:mm" as minutes of the day.
bool ParseTime(std::string_view s, int &minutes) {
  int h = 0, mi = 0;
  if (s.size() != 5 || s[2] != ':' || !Digits(s.substr(0, 2), h) || !Digits(s.substr(3, 2), mi))
    return false;
  if (h > 23 || mi > 59)
    return false;
  minutes = h * 60 + mi;
  return true;
}

// Plain decimals ("34.5", "4294967295") without the general parser: an
// integer mantissa below 2^53 divided by an exact power of ten is the
// correctly rounded value, the same from_chars gives.
bool ParsePlainDecimal(std::string_view s, double &value) {
  static constexpr double Powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  size_t i = 0;
  const bool negative = s[0] == '-';
  if (negative)
    i = 1;
  uint64_t mantissa = 0;
  int digits = 0, decimals = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
      ++digits;
      if (point)
        ++decimals;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (digits == 0 || digits > 15 || (point && decimals == 0))
    return false;
  const double v = static_cast<double>(mantissa) / Powers[decimals];
  value = negative ? -v : v;
  return true;
}

bool ParseNumber(std::string_view s, double &value) {
  if (s.empty())
    return false;
  if (ParsePlainDecimal(s, value))
    return true;
  const char *first = s.data();
  const char *last = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  return ec == std::errc() && ptr == last && std::isfinite(value);
}

// What a counter can produce: counts of 32 bits, a rate no tube reaches,
// a dose rate far past any reading, a record averaging over at most a year.
// Anything beyond is damage, not data.
constexpr double MaxCount = 4294967295.0;
constexpr double MaxCpm = 1e8;
constexpr double MaxDose = 1e6;
constexpr double MaxRecordMinutes = 366.0 * 1440.0;

bool CountValue(std::string_view s, double &value) {
  return ParseNumber(s, value) && value >= 0 && value <= MaxCount;
}

bool RateValue(std::string_view s, double &value) {
  return ParseNumber(s, value) && value >= 0 && value <= MaxCpm;
}

bool DoseValue(std::string_view s, double &value) {
  return ParseNumber(s, value) && std::fabs(value) <= MaxDose;
}

double DaySeconds(int y, int m, int d) {
  return static_cast<double>(DaysFromCivil(y, m, d)) * SecondsPerDay;
}

constexpr size_t MaxFields = 12;

// Splits at commas; false when there are more fields than any layout has.
bool SplitFields(std::string_view line, std::string_view (&fields)[MaxFields], size_t &count) {
  count = 0;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    if (count == MaxFields)
      return false;
    if (comma == std::string_view::npos) {
      fields[count++] = line.substr(start);
      return true;
    }
    fields[count++] = line.substr(start, comma - start);
    start = comma + 1;
  }
}

std::optional<THistoryPoint> ParseLive(std::string_view (&f)[MaxFields], THistoryLayout &layout) {
  // Start, start count, end, counts, two empty fields, cpm, background,
  // coefficient, dose; the short form leaves the start date and the two
  // settings empty.
  if (!f[6].empty() || !f[7].empty())
    return std::nullopt;
  const bool isShort = f[0].empty();
  if (isShort != f[9].empty() || isShort != f[10].empty())
    return std::nullopt;
  int ey = 0, em = 0, ed = 0, endMinute = 0, startMinute = 0;
  if (!ParseDate(f[3], ey, em, ed) || !ParseTime(f[4], endMinute) || !ParseTime(f[1], startMinute))
    return std::nullopt;
  double startCount = 0, counts = 0, cpm = 0, dose = 0, setting = 0;
  if (!CountValue(f[2], startCount) || !CountValue(f[5], counts) || !RateValue(f[8], cpm) ||
      !DoseValue(f[11], dose))
    return std::nullopt;
  if (!isShort && (!ParseNumber(f[9], setting) || !ParseNumber(f[10], setting)))
    return std::nullopt;
  const double end = DaySeconds(ey, em, ed) + endMinute * 60.0;
  double start = 0;
  if (isShort) {
    // The period started on the end's day, or the day before when its
    // time of day is not earlier than the end's (a period over midnight).
    start = DaySeconds(ey, em, ed) + startMinute * 60.0;
    if (start >= end)
      start -= SecondsPerDay;
  } else {
    int sy = 0, sm = 0, sd = 0;
    if (!ParseDate(f[0], sy, sm, sd))
      return std::nullopt;
    start = DaySeconds(sy, sm, sd) + startMinute * 60.0;
    if (start >= end)
      return std::nullopt; // a line covers at least one minute
  }
  layout = isShort ? THistoryLayout::Short : THistoryLayout::Full;
  THistoryPoint p;
  p.Time = end;
  p.Cpm = cpm;
  p.Dose = dose;
  p.Counts = counts;
  p.Minutes = static_cast<float>((end - start) / 60.0);
  return p;
}

std::optional<THistoryPoint> ParseDevice(std::string_view (&f)[MaxFields],
                                         THistoryLineContext &context, THistoryLayout &layout) {
  // Date, time, running total, counts, two alarm levels, cpm, background,
  // coefficient, dose; the short form leaves the date, alarms and settings
  // empty and takes its date from the line above.
  const bool isShort = f[0].empty();
  for (size_t i : {4u, 5u, 7u, 8u})
    if (f[i].empty() != isShort)
      return std::nullopt;
  int minute = 0;
  if (!ParseTime(f[1], minute))
    return std::nullopt;
  double total = 0, counts = 0, cpm = 0, dose = 0, setting = 0;
  if (!CountValue(f[2], total) || !CountValue(f[3], counts) || !RateValue(f[6], cpm) ||
      !DoseValue(f[9], dose))
    return std::nullopt;
  if (cpm > 0 && counts / cpm > MaxRecordMinutes)
    return std::nullopt;
  int y = 0, m = 0, d = 0;
  if (isShort) {
    if (context.LastMinuteOfDay < 0)
      return std::nullopt; // no dated line above
    y = context.Year;
    m = context.Month;
    d = context.Day;
    if (minute < context.LastMinuteOfDay) {
      // The records passed midnight.
      CivilFromDays(DaysFromCivil(y, m, d) + 1, y, m, d);
    }
  } else {
    if (!ParseDate(f[0], y, m, d))
      return std::nullopt;
    for (size_t i : {4u, 5u, 7u, 8u})
      if (!ParseNumber(f[i], setting))
        return std::nullopt;
  }
  context.Year = y;
  context.Month = m;
  context.Day = d;
  context.LastMinuteOfDay = minute;
  layout = THistoryLayout::Device;
  THistoryPoint p;
  p.Time = DaySeconds(y, m, d) + minute * 60.0;
  p.Cpm = cpm;
  p.Dose = dose;
  p.Counts = counts;
  // The record's count over its rate is the averaging time; a record
  // without counts gets its length from its neighbours (ParseHistoryBytes).
  p.Minutes = cpm > 0 ? static_cast<float>(counts / cpm) : 0.0f;
  return p;
}

} // namespace

std::optional<double> LiveStartCount(std::string_view line) {
  std::string_view fields[MaxFields];
  size_t count = 0;
  double value = 0;
  if (!SplitFields(line, fields, count) || count != 12 || !CountValue(fields[2], value))
    return std::nullopt;
  return value;
}

std::optional<double> LineCoefficient(std::string_view line) {
  std::string_view fields[MaxFields];
  size_t count = 0;
  double value = 0;
  if (line.empty() || line[0] == ',' || !SplitFields(line, fields, count))
    return std::nullopt;
  const size_t at = count == 12 ? 10 : count == 10 ? 8 : MaxFields;
  if (at == MaxFields || !ParseNumber(fields[at], value))
    return std::nullopt;
  return value;
}

std::optional<THistoryPoint> ParseHistoryLine(std::string_view line, THistoryLineContext &context,
                                              THistoryLayout *layout) {
  std::string_view fields[MaxFields];
  size_t count = 0;
  if (!SplitFields(line, fields, count))
    return std::nullopt;
  THistoryLayout found = THistoryLayout::Full;
  std::optional<THistoryPoint> p;
  if (count == 12)
    p = ParseLive(fields, found);
  else if (count == 10)
    p = ParseDevice(fields, context, found);
  if (p && layout)
    *layout = found;
  return p;
}
