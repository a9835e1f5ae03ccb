/*
 * Converts between day-count times, calendar parts and text, and formats plain numbers. Most time
 * functions go through DecodeDateTime, which rounds to whole milliseconds, and build their result
 * again with EncodeDateTime, so the two must agree on how days and fractions combine. Now is the
 * source of the current time and shares a mutex-guarded replacement clock with SetClockForTesting.
 * Number formatting starts from a 15-significant-digit decimal form, which hides binary noise
 * before any further rounding.
 */
#include "measure/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

constexpr double MSecsPerDay = 86400000.0;

std::mutex ClockMutex;
std::function<TDateTime()> TestClock;

// This is -25569. Adding it to a TDateTime day gives the day number CivilFromDays takes;
// subtracting it goes the other way.
constexpr long long Epoch1899 = DaysFromCivil(1899, 12, 30); // relative to 1970

// Whole milliseconds since the epoch; the fraction of a negative TDateTime
// counts forward from the day, as in the original format.
long long ToMSecs(TDateTime t) {
  double day = std::trunc(t);
  double frac = std::fabs(t - day);
  long long ms = std::llround(frac * MSecsPerDay);
  return static_cast<long long>(day) * 86400000LL + (t < 0 ? -ms : ms);
}

void Append2(std::string &out, int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  out += buf;
}

// Decimal digits of |value| rounded half away from zero at 'decimals'
// places, starting from its 15-significant-digit form.
std::string FixedDigits(double value, int decimals) {
  // Infinity and NaN have no digits at the fixed positions read below, so they must leave here.
  if (!std::isfinite(value))
    return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
  char buf[64];
  // Rounding to 15 digits first makes 1.005 read as 1.00500000000000, so two decimals give 1.01,
  // although the stored binary value lies slightly below 1.005.
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  // buf: d.dddddddddddddde[+-]xx
  std::string digits;
  digits += buf[0];
  for (int i = 2; i < 16; ++i)
    digits += buf[i];
  int exp = std::atoi(buf + 17);
  // value = 0.digits * 10^(exp+1); integer part has exp+1 digits.
  int intLen = exp + 1;
  // Small values get their leading zeros back, so that digits starts right after the point:
  // 0.00123 has exp -3 and intLen -2, and becomes 00123 with intLen 0.
  if (intLen < 0) {
    digits.insert(0, static_cast<size_t>(-intLen), '0');
    intLen = 0;
  }
  int keep = intLen + decimals; // digits kept
  std::string kept;
  bool roundUp = false;
  // The first dropped digit alone decides the rounding. With keep 0, as for 0.5 at no decimals,
  // kept is empty and the carry below supplies the 1.
  if (keep < static_cast<int>(digits.size())) {
    kept = keep > 0 ? digits.substr(0, static_cast<size_t>(keep)) : std::string();
    roundUp = keep >= 0 && digits[static_cast<size_t>(keep)] >= '5';
  } else {
    kept = digits + std::string(static_cast<size_t>(keep) - digits.size(), '0');
  }
  if (keep < 0)
    kept.clear();
  if (roundUp) {
    int i = static_cast<int>(kept.size()) - 1;
    while (i >= 0 && kept[static_cast<size_t>(i)] == '9')
      kept[static_cast<size_t>(i--)] = '0';
    // The carry ran through every kept digit and needs a new one in front: 9.96 at one decimal
    // keeps 99, turns it into 00 and then 100, which prints as 10.0.
    if (i < 0) {
      kept.insert(0, "1");
      ++intLen;
    } else {
      ++kept[static_cast<size_t>(i)];
    }
  }
  int len = static_cast<int>(kept.size());
  std::string intPart =
      len - decimals > 0 ? kept.substr(0, static_cast<size_t>(len - decimals)) : "";
  std::string fracPart = kept.substr(intPart.size());
  while (static_cast<int>(fracPart.size()) < decimals)
    fracPart.insert(0, "0");
  size_t nz = intPart.find_first_not_of('0');
  intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
  // A negative value that rounds to nothing loses its sign: -0.04 at one decimal gives 0.0.
  bool zero = intPart == "0" && fracPart.find_first_not_of('0') == std::string::npos;
  std::string out = (value < 0 && !zero) ? "-" : "";
  out += intPart;
  if (decimals > 0)
    out += "." + fracPart;
  return out;
}

} // namespace

void CivilFromDays(long long z, int &y, int &m, int &d) {
  // Shifts day 0 to 1 March of year 0. With years starting in March the leap day comes last and
  // does not disturb the month arithmetic.
  z += 719468;
  // Subtracting 146096 first makes the division round down for negative z, so doe stays within
  // 0..146096.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long yy = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February end the March-based year, so they belong to the next calendar year: z = 0
  // gives yy 1969 and m 1, hence 1970.
  y = static_cast<int>(yy + (m <= 2));
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int milliSecond) {
  double days = static_cast<double>(DaysFromCivil(year, month, day) - Epoch1899);
  double time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + milliSecond) / MSecsPerDay;
  // Before day 0 the time of day is subtracted, so 1899-12-29 06:00 is -1.25; DecodeDateTime
  // relies on this form.
  return days >= 0 ? days + time : days - time;
}

TDateParts DecodeDateTime(TDateTime t) {
  long long ms = ToMSecs(t);
  long long day = static_cast<long long>(std::trunc(t));
  // Taken without sign to match EncodeDateTime: -1.25 gives day -1 and 21600000 ms, which is
  // 06:00.
  long long msOfDay = std::llabs(ms - day * 86400000LL);
  if (msOfDay >= 86400000LL) { // rounding reached the next day
    day += t < 0 ? -1 : 1;
    msOfDay -= 86400000LL;
  }
  TDateParts p;
  CivilFromDays(day + Epoch1899, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(msOfDay / 3600000);
  p.Minute = static_cast<int>(msOfDay / 60000 % 60);
  p.Second = static_cast<int>(msOfDay / 1000 % 60);
  p.MilliSecond = static_cast<int>(msOfDay % 1000);
  return p;
}

TDateTime Now() {
  {
    // The lock is held while the test clock runs, so that function must not call Now or
    // SetClockForTesting: std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(ClockMutex);
    if (TestClock)
      return TestClock();
  }
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t secs = system_clock::to_time_t(now);
  int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &secs);
#else
  localtime_r(&secs, &local);
#endif
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec, ms);
}

void SetClockForTesting(std::function<TDateTime()> clock) {
  std::lock_guard<std::mutex> lock(ClockMutex);
  TestClock = std::move(clock);
}

int MilliSecondOf(TDateTime t) {
  return DecodeDateTime(t).MilliSecond;
}

// Rebuilding from the parts gives times that decode to the same second an identical double, so the
// results can be compared directly.
TDateTime ClearMilliSeconds(TDateTime t) {
  TDateParts p = DecodeDateTime(t);
  return EncodeDateTime(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, 0);
}

int SecondsOfDay(TDateTime t) {
  TDateParts p = DecodeDateTime(t);
  return p.Hour * 3600 + p.Minute * 60 + p.Second;
}

int DayOf(TDateTime t) {
  return DecodeDateTime(t).Day;
}

TDateTime DateOf(TDateTime t) {
  TDateParts p = DecodeDateTime(t);
  return EncodeDateTime(p.Year, p.Month, p.Day);
}

TDateTime IncMinute(TDateTime t, long long minutes) {
  long long ms = ToMSecs(t) + minutes * 60000LL;
  // Rounds down, so rest lies within 0..86399999: one minute before day 0 is ms -60000, which
  // gives day -1 and rest 86340000, or 23:59.
  long long day = ms >= 0 ? ms / 86400000LL : -((-ms + 86399999LL) / 86400000LL);
  long long rest = ms - day * 86400000LL;
  TDateParts p;
  CivilFromDays(day + Epoch1899, p.Year, p.Month, p.Day);
  return EncodeDateTime(p.Year, p.Month, p.Day, static_cast<int>(rest / 3600000),
                        static_cast<int>(rest / 60000 % 60), static_cast<int>(rest / 1000 % 60),
                        static_cast<int>(rest % 1000));
}

std::string FormatDateTime(const std::string &pattern, TDateTime t) {
  TDateParts p = DecodeDateTime(t);
  std::string out;
  // Tells the two meanings of mm apart: in "yyyy/mm/dd hh:mm" the first is the month and the
  // second the minutes. Separators leave it set; mm or nn clears it.
  bool afterHour = false;
  size_t i = 0;
  auto starts = [&](const char *s) {
    return pattern.compare(i, std::char_traits<char>::length(s), s) == 0;
  };
  while (i < pattern.size()) {
    char c = pattern[i];
    if (c == '\'' || c == '"') {
      size_t end = pattern.find(c, i + 1);
      // An unclosed quote copies the rest of the pattern, and i then passes the end and stops the
      // loop.
      if (end == std::string::npos)
        end = pattern.size();
      out += pattern.substr(i + 1, end - i - 1);
      i = end + 1;
    } else if (starts("yyyy")) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d", p.Year);
      out += buf;
      i += 4;
    } else if (starts("yy")) {
      Append2(out, p.Year % 100);
      i += 2;
    } else if (starts("mm")) {
      Append2(out, afterHour ? p.Minute : p.Month);
      afterHour = false;
      i += 2;
    } else if (starts("dd")) {
      Append2(out, p.Day);
      i += 2;
    } else if (starts("hh")) {
      Append2(out, p.Hour);
      afterHour = true;
      i += 2;
    } else if (starts("nn")) {
      Append2(out, p.Minute);
      afterHour = false;
      i += 2;
    } else if (starts("ss")) {
      Append2(out, p.Second);
      i += 2;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::string TimeToStr(TDateTime t) {
  return FormatDateTime("hh:nn:ss", t);
}

std::string FloatToStr(double value) {
  if (!std::isfinite(value))
    return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
  // Also catches negative zero, which would print with a sign.
  if (value == 0)
    return "0";
  // Rounded to 15 significant digits first: the exponent is that of the
  // number as shown.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14E", value);
  const char *e = std::strchr(buf, 'E');
  const int exp = std::atoi(e + 1);
  std::string s;
  if (exp >= -5 && exp < 15) {
    // Fixed form down to 0.00001 and up to 15 digits before the point.
    std::snprintf(buf, sizeof buf, "%.*f", 14 - exp, value);
    s = buf;
    // Only zeros after a point may go: 1E14 prints with no decimals, and its zeros are part of the
    // number.
    if (s.find('.') != std::string::npos) {
      s.erase(s.find_last_not_of('0') + 1);
      if (s.back() == '.')
        s.pop_back();
    }
    return s;
  }
  // 1E-06 -> 1E-6, 1.5E+20 -> 1.5E20
  std::string mant(buf, static_cast<size_t>(e - buf));
  if (mant.find('.') != std::string::npos) {
    mant.erase(mant.find_last_not_of('0') + 1);
    if (mant.back() == '.')
      mant.pop_back();
  }
  return mant + "E" + std::to_string(exp);
}

std::string FormatFloat(const std::string &pattern, double value) {
  // For "0.0 cpm" the number part is "0.0", so there is one decimal and the suffix is " cpm":
  // 24.68 becomes "24.7 cpm". Only the count of characters after the point matters, so # there
  // works like 0.
  size_t end = pattern.find_first_not_of("0#.,");
  std::string number = pattern.substr(0, end);
  std::string suffix = end == std::string::npos ? std::string() : pattern.substr(end);
  size_t dot = number.find('.');
  int decimals = dot == std::string::npos ? 0 : static_cast<int>(number.size() - dot - 1);
  return FixedDigits(value, decimals) + suffix;
}
