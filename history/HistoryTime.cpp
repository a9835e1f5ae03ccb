/*
 * Converts between calendar fields and wall-clock seconds, and writes such times as text for
 * single values and for axis ticks. Both directions split the seconds into whole days and a rest
 * within the day, and leave the calendar to DaysFromCivil and CivilFromDays.
 */
#include "history/HistoryTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "measure/DateTime.h"

double WallClockSeconds(int year, int month, int day, int hour, int minute) {
  // 1970-01-02 01:30 gives 86400 + 3600 + 1800 = 91800.
  return static_cast<double>(DaysFromCivil(year, month, day)) * 86400.0 + hour * 3600.0 +
         minute * 60.0;
}

std::string FormatWallClock(double seconds) {
  const long long s = static_cast<long long>(std::floor(seconds));
  long long days = s / 86400;
  long long rest = s % 86400;
  // Division rounds toward zero, so times before 1970 leave a negative rest. For -60 the rest
  // becomes 86340 and the day -1, which is 23:59 of the day before.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int y = 0, m = 0, d = 0;
  CivilFromDays(days, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d", y, m, d, static_cast<int>(rest / 3600),
                static_cast<int>(rest % 3600 / 60));
  return buf;
}

std::vector<std::string> HistoryTickLabels(const std::vector<double> &ticks) {
  struct TParts {
    int Y, M, D, H, Mi, S;
  };
  std::vector<TParts> parts;
  parts.reserve(ticks.size());
  for (double t : ticks) {
    // A tick that is not finite counts as 0, and the clamp keeps the value within what the cast to
    // an integer can hold.
    const double whole = std::isfinite(t) ? std::round(t) : 0.0;
    const long long s = static_cast<long long>(std::clamp(whole, -1e15, 1e15));
    long long days = s / 86400, rest = s % 86400;
    if (rest < 0) {
      rest += 86400;
      --days;
    }
    TParts p{};
    CivilFromDays(days, p.Y, p.M, p.D);
    p.H = static_cast<int>(rest / 3600);
    p.Mi = static_cast<int>(rest % 3600 / 60);
    p.S = static_cast<int>(rest % 60);
    parts.push_back(p);
  }
  enum TFormat { Year, Month, Day, FullDay, Minute, Second };
  auto shows = [](TFormat f, const TParts &p) {
    switch (f) {
    case Year:
      return p.M == 1 && p.D == 1 && p.H == 0 && p.Mi == 0 && p.S == 0;
    case Month:
      return p.D == 1 && p.H == 0 && p.Mi == 0 && p.S == 0;
    // Both day formats accept the same ticks. The longer one is reached when neighbours share
    // month and day, as 2023/03/15 and 2024/03/15 do.
    case Day:
    case FullDay:
      return p.H == 0 && p.Mi == 0 && p.S == 0;
    case Minute:
      return p.S == 0;
    case Second:
      return true;
    }
    return true;
  };
  auto format = [](TFormat f, const TParts &p) {
    char buf[40];
    switch (f) {
    case Year:
      std::snprintf(buf, sizeof buf, "%04d", p.Y);
      break;
    case Month:
      std::snprintf(buf, sizeof buf, "%04d/%02d", p.Y, p.M);
      break;
    case Day:
      std::snprintf(buf, sizeof buf, "%02d/%02d", p.M, p.D);
      break;
    case FullDay:
      std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", p.Y, p.M, p.D);
      break;
    case Minute:
      std::snprintf(buf, sizeof buf, "%02d:%02d\n%02d/%02d", p.H, p.Mi, p.M, p.D);
      break;
    case Second:
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d\n%02d/%02d", p.H, p.Mi, p.S, p.M, p.D);
      break;
    }
    return std::string(buf);
  };
  // Tries the formats from short to long and drops one at the first tick it cannot show or that
  // repeats its neighbour's label. January 1 and July 1 of one year fail as years and come out as
  // year/month. The format with seconds is returned in any case.
  for (TFormat f : {Year, Month, Day, FullDay, Minute, Second}) {
    std::vector<std::string> labels;
    bool fits = true;
    for (size_t i = 0; i < parts.size() && fits; ++i) {
      fits = shows(f, parts[i]);
      labels.push_back(format(f, parts[i]));
      fits = fits && (i == 0 || labels[i] != labels[i - 1]);
    }
    if (fits || f == Second)
      return labels;
  }
  return {};
}
