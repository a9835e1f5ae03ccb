/*
 * Turns the daily CSV lines of a counter into time-ordered points and answers range queries on
 * them: statistics, thinned traces, moving averages, gaps, export and axis labels. ReadHistoryFile
 * parses a whole file, and THistoryStore takes it over: the text stays in Sources, the points go
 * to Items, or to Parked while their file is hidden. A point refers back to its text by source,
 * offset and length, so the text must outlive the point. Items must be sorted by time for the
 * binary searches. After a change to Items, RebuildBlocks has to run before Decimate or Columns
 * use Blocks; the running sums are brought up to date on demand by PrepareSums.
 */
#include "history/HistoryData.h"

#include "measure/DateTime.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace {

// Days are counted without time zone or clock changes, so each has exactly this length and time
// differences are plain subtractions.
constexpr double SecondsPerDay = 86400.0;

// Names are held as UTF-8 in std::string. Going through u8string makes the path read them as UTF-8
// on every platform instead of in the local narrow encoding.
std::filesystem::path PathFromUtf8(const std::string &name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// The month must be 1 to 12, since it indexes the table directly; ParseDate checks that before it
// calls. February has 29 days in 2000 (divisible by 400) but 28 in 1900 (divisible by 100 only).
int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
    return 29;
  return days[m - 1];
}

// Takes digits alone, with no sign or blanks, and leaves 'value' untouched on failure. There is no
// overflow check, so callers keep the text short: the longest passed here is 8 digits, and
// 99999999 fits an int.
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
  // The month is tested before DaysInMonth is called, and && keeps an invalid month from reaching
  // its table. On failure y, m and d may already hold new values, so callers drop them.
  return y >= 1900 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

// "hh:mm" as minutes of the day.
bool ParseTime(std::string_view s, int &minutes) {
  int h = 0, mi = 0;
  if (s.size() != 5 || s[2] != ':' || !Digits(s.substr(0, 2), h) || !Digits(s.substr(3, 2), mi))
    return false;
  if (h > 23 || mi > 59)
    return false;
  // For example "13:05" gives 13 * 60 + 5 = 785. The range is 0 to 1439, as "24:00" is refused
  // above.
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
  // Reads the first character unchecked, so the text must not be empty; ParseNumber sees to that.
  const bool negative = s[0] == '-';
  if (negative)
    i = 1;
  uint64_t mantissa = 0;
  int digits = 0, decimals = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      // May wrap on a very long run of digits, which is harmless for an unsigned type: the digit
      // count keeps growing and the result is rejected below.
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
  // Fifteen digits stay below 10^15 and so below 2^53, which keeps the mantissa exact as a double,
  // and 'decimals' cannot pass the end of Powers. A refusal here is not final, as ParseNumber then
  // tries from_chars.
  if (digits == 0 || digits > 15 || (point && decimals == 0))
    return false;
  // "34.5" arrives as mantissa 345 with one decimal, and 345 / 10 gives 34.5.
  const double v = static_cast<double>(mantissa) / Powers[decimals];
  value = negative ? -v : v;
  return true;
}

// Tries the quick path first and leaves exponents and long mantissas to from_chars. 'value' may
// have been changed even when the result is false, for instance by the leading 12 of "12x".
bool ParseNumber(std::string_view s, double &value) {
  if (s.empty())
    return false;
  if (ParsePlainDecimal(s, value))
    return true;
  const char *first = s.data();
  const char *last = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // The whole text has to be used up, so trailing characters make it invalid. from_chars also
  // accepts "inf" and "nan", which isfinite turns away.
  return ec == std::errc() && ptr == last && std::isfinite(value);
}

// What a counter can produce: counts of 32 bits, a rate no tube reaches,
// a dose rate far past any reading, a record averaging over at most a year.
// Anything beyond is damage, not data.
constexpr double MaxCount = 4294967295.0;
constexpr double MaxCpm = 1e8;
constexpr double MaxDose = 1e6;
constexpr double MaxRecordMinutes = 366.0 * 1440.0;

// Also the check for running totals and start counts, not only for the counts of one line.
// Fractions pass, since only the range is tested.
bool CountValue(std::string_view s, double &value) {
  return ParseNumber(s, value) && value >= 0 && value <= MaxCount;
}

bool RateValue(std::string_view s, double &value) {
  return ParseNumber(s, value) && value >= 0 && value <= MaxCpm;
}

// Unlike counts and rates, a dose rate may be negative, down to -MaxDose.
bool DoseValue(std::string_view s, double &value) {
  return ParseNumber(s, value) && std::fabs(value) <= MaxDose;
}

double DaySeconds(int y, int m, int d) {
  return static_cast<double>(DaysFromCivil(y, m, d)) * SecondsPerDay;
}

// The longest layout has 12 fields, so a line with a twelfth comma cannot be any of them and
// SplitFields gives up on it.
constexpr size_t MaxFields = 12;

// Splits at commas; false when there are more fields than any layout has.
bool SplitFields(std::string_view line, std::string_view (&fields)[MaxFields], size_t &count) {
  // The fields are views into 'line' and last only as long as its text. An empty line yields one
  // empty field, and a comma at the end yields an empty last field, so 'count' is the number of
  // commas plus one.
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
  // The empty start date decides the form, and both settings must agree with it. A line with a
  // start date but an empty coefficient, or the reverse, is refused rather than guessed at.
  const bool isShort = f[0].empty();
  if (isShort != f[9].empty() || isShort != f[10].empty())
    return std::nullopt;
  int ey = 0, em = 0, ed = 0, endMinute = 0, startMinute = 0;
  if (!ParseDate(f[3], ey, em, ed) || !ParseTime(f[4], endMinute) || !ParseTime(f[1], startMinute))
    return std::nullopt;
  double startCount = 0, counts = 0, cpm = 0, dose = 0, setting = 0;
  // The start count is checked but not stored in the point. LiveStartCount reads it again from the
  // line's text when GapAt needs it.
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
    // With start 23:55 and end 00:05, the start first lands 23 h 50 min after the end, and one day
    // less makes a period of 10 minutes. Equal times give a full day of 1440 minutes.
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
  // A point is placed at the end of its period; its start is Time less Minutes * 60.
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
  // The two alarm levels and two settings must be filled together with the date or be empty
  // together with it; a mixture is no known form.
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
  // Guards the averaging time computed at the end: a tiny rate beside a large count would
  // otherwise give a record lasting for years. The division is made only for a rate above zero.
  if (cpm > 0 && counts / cpm > MaxRecordMinutes)
    return std::nullopt;
  int y = 0, m = 0, d = 0;
  if (isShort) {
    if (context.LastMinuteOfDay < 0)
      return std::nullopt; // no dated line above
    y = context.Year;
    m = context.Month;
    d = context.Day;
    // With the line above at minute 1430 and this one at minute 10, the date moves on by one day,
    // across month and year ends too. An equal minute stays on the same day.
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
  // Written only after every check has passed, so a damaged line leaves the date for the following
  // short lines as it was.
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

// Gives seconds on the same scale as THistoryPoint::Time, so the result can be used directly as a
// range limit. The parts are not checked for validity.
double WallClockSeconds(int year, int month, int day, int hour, int minute) {
  return DaySeconds(year, month, day) + hour * 3600.0 + minute * 60.0;
}

// The reverse of WallClockSeconds down to the minute; seconds within the minute are cut off, not
// rounded.
std::string FormatWallClock(double seconds) {
  const long long s = static_cast<long long>(std::floor(seconds));
  long long days = s / 86400;
  long long rest = s % 86400;
  // Integer division rounds toward zero, so times before day 0 need a correction: -60 gives day 0
  // and rest -60, which becomes day -1 and rest 86340, that is 23:59.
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

// Answers for 12-field lines only. The third field of a 10-field line is a running total, and the
// field count keeps it from being taken for a start count.
std::optional<double> LiveStartCount(std::string_view line) {
  std::string_view fields[MaxFields];
  size_t count = 0;
  double value = 0;
  if (!SplitFields(line, fields, count) || count != 12 || !CountValue(fields[2], value))
    return std::nullopt;
  return value;
}

// The number of fields alone selects the parser; a line with any other number is unreadable.
// 'context' is used and changed only by 10-field lines, so lines must be passed in file order.
// 'layout' may be null and is written only on success.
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

// Parses from byte 'from' and appends to file.Points, leaving in Consumed the place where the next
// call goes on. With 'final' false, a last line without a newline is left for that call; with
// 'final' true it is parsed as it stands. The date context lives in the file, so short lines in
// appended text continue from the lines before them.
void ParseHistoryBytes(THistoryFile &file, uint32_t source, size_t from, bool final) {
  const std::string &bytes = file.Bytes;
  // Points present before this call keep their lengths; only those added from here on are filled
  // in below.
  const size_t firstNew = file.Points.size();
  size_t pos = from;
  while (pos < bytes.size()) {
    size_t eol = bytes.find('\n', pos);
    size_t next = 0;
    if (eol == std::string::npos) {
      if (!final)
        break; // the rest of this line is still being written
      eol = bytes.size();
      next = eol;
    } else {
      next = eol + 1;
    }
    // The stored length leaves out both "\r" and "\n", so LineText gives the bare line and Export
    // can write its own line ends.
    size_t end = eol;
    if (end > pos && bytes[end - 1] == '\r')
      --end;
    if (end > pos) { // blank lines are passed over, not counted
      const std::string_view line(bytes.data() + pos, end - pos);
      if (std::optional<THistoryPoint> p = ParseHistoryLine(line, file.Context)) {
        p->Source = source;
        // Offset and length are narrowed to 32 bits without a check here. ReadHistoryFile and
        // ReadAppended keep the text below that limit.
        p->Offset = static_cast<uint32_t>(pos);
        p->Length = static_cast<uint32_t>(end - pos);
        file.Points.push_back(*p);
      } else {
        ++file.Unreadable;
      }
    }
    pos = next;
  }
  file.Consumed = pos;
  // Device records without counts: the spacing to the next record (or the
  // one before) is their length.
  std::vector<THistoryPoint> &pts = file.Points;
  for (size_t i = firstNew; i < pts.size(); ++i) {
    if (pts[i].Minutes > 0)
      continue;
    double minutes = 0;
    if (i + 1 < pts.size() && pts[i + 1].Time > pts[i].Time)
      minutes = (pts[i + 1].Time - pts[i].Time) / 60.0;
    else if (i > 0 && pts[i].Time > pts[i - 1].Time)
      minutes = (pts[i].Time - pts[i - 1].Time) / 60.0;
    // A point with no neighbour at a different time gets one minute. After this loop each new
    // point has a positive length, which the averages divide by.
    pts[i].Minutes = static_cast<float>(minutes > 0 ? minutes : 1.0);
  }
}

namespace {

// Reads everything from byte 'from' to the end. A file no longer than 'from' gives an empty 'out'
// and still true, so callers must test for empty themselves.
bool ReadBytes(const std::string &path, size_t from, std::string &out) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in)
    return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0)
    return false;
  if (static_cast<size_t>(size) <= from) {
    out.clear();
    return true;
  }
  out.resize(static_cast<size_t>(size) - from);
  in.seekg(static_cast<std::streamoff>(from));
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  // The file may have become shorter since its size was taken; only the bytes actually read are
  // kept.
  out.resize(static_cast<size_t>(in.gcount()));
  return true;
}

} // namespace

// Never throws for a file that cannot be read; it comes back with Failed and Failure set and
// without points. The checks run from the path's status to its type to its size, so the reason
// given is as specific as possible. Lines that do not parse are no failure but are counted in
// Unreadable.
THistoryFile ReadHistoryFile(const std::string &path, uint32_t source) {
  THistoryFile file;
  file.Path = path;
  auto fail = [&](THistoryFailure why) {
    file.Failed = true;
    file.Failure = why;
    return file;
  };
  // Looked at before it is opened: opening a FIFO would wait for a writer.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(PathFromUtf8(path), ec);
  if (ec) {
    if (ec == std::errc::too_many_symbolic_link_levels)
      return fail(THistoryFailure::LinkLoop);
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
      return fail(THistoryFailure::Missing);
    if (ec == std::errc::permission_denied)
      return fail(THistoryFailure::NoAccess);
    file.FailureDetail = ec.message();
    return fail(THistoryFailure::Other);
  }
  // A missing file can be reported as an error code or as a status without one; both end as
  // Missing.
  if (status.type() == std::filesystem::file_type::not_found)
    return fail(THistoryFailure::Missing);
  if (status.type() == std::filesystem::file_type::directory)
    return fail(THistoryFailure::Folder);
  if (status.type() != std::filesystem::file_type::regular)
    return fail(THistoryFailure::NotAFile);
  // Offsets of lines are kept in 32 bits; a log file never comes near that.
  const auto size = std::filesystem::file_size(PathFromUtf8(path), ec);
  if (!ec && size > std::numeric_limits<uint32_t>::max())
    return fail(THistoryFailure::TooLarge);
  if (ec || !ReadBytes(path, 0, file.Bytes))
    return fail(THistoryFailure::NoAccess);
  // A rough guess at the line length that saves regrowing the vector; shorter lines only cost
  // further allocations.
  file.Points.reserve(file.Bytes.size() / 60 + 1);
  ParseHistoryBytes(file, source, 0, true);
  return file;
}

// Lists the files named with eight digits and ".csv" in either case, such as 12345678.CSV. A
// folder that cannot be opened gives an empty list, and an error on the way ends the list early.
// The entry's type is not tested, as ReadHistoryFile reports folders and devices under such names.
std::vector<std::string> DailyFiles(const std::string &folder) {
  std::vector<std::string> names;
  std::error_code ec;
  const std::filesystem::path dir =
      folder.empty() ? std::filesystem::path(".") : PathFromUtf8(folder);
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::u8string u8 = it->path().filename().u8string();
    const std::string name(u8.begin(), u8.end());
    int dummy = 0;
    if (name.size() != 12 || !Digits(std::string_view(name).substr(0, 8), dummy))
      continue;
    std::string ext = name.substr(8);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) {
      return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    if (ext != ".csv")
      continue;
    const std::u8string full = it->path().u8string();
    names.emplace_back(full.begin(), full.end());
  }
  // The paths share one folder, so this orders them by their digits. AddFiles gains from files in
  // time order, as it can append them instead of merging.
  std::sort(names.begin(), names.end());
  return names;
}

// An empty name stands for the current folder. A plain file, a missing path and an error all give
// false.
bool FolderExists(const std::string &folder) {
  std::error_code ec;
  return std::filesystem::is_directory(
      folder.empty() ? std::filesystem::path(".") : PathFromUtf8(folder), ec);
}

// Made absolute first, so that the walk upwards can reach the root even from a relative name. If
// only /a exists, "/a/b/c" gives "/a".
std::string NearestExistingFolder(const std::string &folder) {
  std::filesystem::path p =
      std::filesystem::absolute(folder.empty() ? std::filesystem::path(".") : PathFromUtf8(folder));
  for (;;) {
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      const std::u8string u8 = p.u8string();
      return std::string(u8.begin(), u8.end());
    }
    // At the root the parent is the path itself, so without this test the loop would not end for a
    // root that is not there, such as an absent drive.
    if (!p.has_relative_path() || p.parent_path() == p)
      return std::string();
    p = p.parent_path();
  }
}

// ---------------------------------------------------------------------------

namespace {
// Line i joins a span: the span's least and greatest cpm and dose lines.
template <class TSpan>
void TakeExtremes(TSpan &b, const std::vector<THistoryPoint> &items, size_t i) {
  // The span must already refer to valid lines. The comparisons are strict, so when lines are
  // joined in order the earliest of equal values stays.
  const THistoryPoint &p = items[i];
  if (p.Cpm < items[b.MinCpm].Cpm)
    b.MinCpm = i;
  if (p.Cpm > items[b.MaxCpm].Cpm)
    b.MaxCpm = i;
  if (p.Dose < items[b.MinDose].Dose)
    b.MinDose = i;
  if (p.Dose > items[b.MaxDose].Dose)
    b.MaxDose = i;
}
} // namespace

// Brings Blocks in line with Items from line 'from' to the end. The block holding 'from' is made
// again from its start, so earlier lines in it are covered. The running sums count as valid only
// up to 'from' afterwards.
void THistoryStore::RebuildBlocks(size_t from) {
  SumsValid = std::min(SumsValid, from);
  const size_t first = from / BlockSize;
  Blocks.resize((Items.size() + BlockSize - 1) / BlockSize);
  for (size_t k = first; k < Blocks.size(); ++k) {
    const size_t start = k * BlockSize, end = std::min(start + BlockSize, Items.size());
    TBlock b;
    b.MinCpm = b.MaxCpm = b.MinDose = b.MaxDose = start;
    b.SumCpm = Items[start].Cpm;
    b.SumTime = Items[start].Time;
    for (size_t i = start + 1; i < end; ++i) {
      TakeExtremes(b, Items, i);
      b.SumCpm += Items[i].Cpm;
      b.SumTime += Items[i].Time;
      // GapBefore is asked from the block's second line on. A gap in front of the first line lies
      // between two blocks, and Decimate and Columns test for it themselves before they use the
      // block.
      b.Gap = b.Gap || GapBefore(i);
    }
    Blocks[k] = b;
  }
}

void THistoryStore::Merge(std::vector<THistoryPoint> points) {
  if (points.empty())
    return;
  // Blocks from the first changed point on are made anew.
  const size_t changed =
      Items.empty() || Items.back().Time <= points.front().Time ? Items.size() : 0;
  // The destructor runs at whichever return ends the merge, when Items has its final size, which
  // RebuildBlocks needs to size Blocks.
  struct Rebuild {
    THistoryStore &Store;
    size_t From;
    ~Rebuild() { Store.RebuildBlocks(From); }
  } rebuild{*this, changed};
  auto byTime = [](const THistoryPoint &a, const THistoryPoint &b) { return a.Time < b.Time; };
  if (!std::is_sorted(points.begin(), points.end(), byTime))
    std::stable_sort(points.begin(), points.end(), byTime);
  if (Items.empty() || Items.back().Time <= points.front().Time) {
    // The usual case: a later day, or lines appended to today's file.
    Items.insert(Items.end(), points.begin(), points.end());
    return;
  }
  if (Items.empty()) {
    Items = std::move(points);
    return;
  }
  const size_t middle = Items.size();
  Items.insert(Items.end(), points.begin(), points.end());
  // The merge is stable: of lines with equal times, those already in the store come first, then
  // the new ones in their own order.
  std::inplace_merge(Items.begin(), Items.begin() + static_cast<std::ptrdiff_t>(middle),
                     Items.end(), byTime);
}

namespace {

// Makes spellings such as "a/./b" and "a/b" one key. It works on the text alone, so symbolic links
// are not followed and a relative path differs from its absolute form.
std::string PathKey(const std::string &path) {
  const std::u8string normal = PathFromUtf8(path).lexically_normal().u8string();
  return std::string(normal.begin(), normal.end());
}

} // namespace

// Gives the file its source number, hands its points to 'points' and moves the rest of it into
// Sources. It neither sorts nor rebuilds blocks; callers do that. 'points' may be Items itself, as
// in AddFiles. A path added again replaces its entry in ByPath, so the path leads to the newest
// source.
uint32_t THistoryStore::Keep(THistoryFile &file, std::vector<THistoryPoint> &points) {
  // The number is the index in Sources. RemoveFile marks entries rather than erasing them, so
  // numbers held in points stay valid.
  const auto source = static_cast<uint32_t>(Sources.size());
  for (THistoryPoint &p : file.Points)
    p.Source = source;
  points.insert(points.end(), file.Points.begin(), file.Points.end());
  ByPath[PathKey(file.Path)] = source;
  // A hidden file's points were just appended, so they are the tail of 'points'; they move to
  // Parked and leave 'points' as it was.
  if (file.Hidden) {
    Parked.insert(Parked.end(), points.end() - static_cast<std::ptrdiff_t>(file.Points.size()),
                  points.end());
    points.resize(points.size() - file.Points.size());
  }
  // From here on the points live in Items or Parked only. ReadAppended relies on the list being
  // empty so that it collects new lines alone.
  file.Points.clear();
  file.Points.shrink_to_fit();
  Sources.push_back(std::move(file));
  return source;
}

// Takes the file even if its path is already known, which ReadAppended needs for a file written
// anew. AddFiles is the one that skips known paths.
uint32_t THistoryStore::AddFile(THistoryFile file) {
  std::vector<THistoryPoint> points;
  const uint32_t source = Keep(file, points);
  Merge(std::move(points));
  return source;
}

size_t THistoryStore::AddFiles(std::vector<THistoryFile> files) {
  size_t total = 0;
  for (const THistoryFile &f : files)
    total += f.Points.size();
  Items.reserve(Items.size() + total);
  auto byTime = [](const THistoryPoint &a, const THistoryPoint &b) { return a.Time < b.Time; };
  // Days read in order go straight to the end; anything earlier is merged
  // once at the end.
  std::vector<THistoryPoint> late;
  size_t added = 0;
  const size_t before = Items.size();
  for (THistoryFile &f : files) {
    // Keep registers each path at once, so a path that appears twice in the same batch is skipped
    // the second time as well.
    if (FindFile(f.Path))
      continue;
    ++added;
    const bool inOrder =
        std::is_sorted(f.Points.begin(), f.Points.end(), byTime) &&
        (f.Points.empty() || Items.empty() || Items.back().Time <= f.Points.front().Time);
    // With days 1, 3 and 2 given in that order, 1 and 3 are appended and only 2 is put aside,
    // since each file is compared with the end of Items as it has grown so far.
    if (!inOrder) {
      Keep(f, late);
      continue;
    }
    Keep(f, Items);
  }
  // Keep put lines into Items without touching Blocks. With nothing late, Merge returns before it
  // rebuilds anything, so the appended lines get their blocks here.
  RebuildBlocks(before);
  Merge(std::move(late));
  return added;
}

// Picks up lines written since the last read and returns how many were parsed, also when the file
// is hidden. Zero covers a removed or unreadable file, no new bytes and only an unfinished line.
size_t THistoryStore::ReadAppended(uint32_t source) {
  THistoryFile &file = Sources.at(source);
  if (file.Removed)
    return 0;
  std::error_code ec;
  const auto size = std::filesystem::file_size(PathFromUtf8(file.Path), ec);
  if (ec)
    return 0;
  if (size < file.Bytes.size()) {
    // Replaced by a new file of the same name (deleted and written anew):
    // its lines are a file of their own; the lines read before stay.
    THistoryFile fresh = ReadHistoryFile(file.Path, 0);
    if (fresh.Failed)
      return 0;
    // The new text must not appear while its file is hidden. After AddFile, FindFile gives the new
    // source for this path, which is the one to pass for further growth.
    fresh.Hidden = file.Hidden;
    const size_t n = fresh.Points.size();
    AddFile(std::move(fresh));
    return n;
  }
  std::string more;
  if (!ReadBytes(file.Path, file.Bytes.size(), more) || more.empty())
    return 0;
  // Checked before anything is stored, so a refusal leaves text and points as they were.
  if (file.Bytes.size() + more.size() > std::numeric_limits<uint32_t>::max())
    return 0;
  file.Bytes += more;
  // Starts at Consumed, not at the first new byte, because an unfinished line from the last read
  // may precede it and has to be parsed as a whole.
  ParseHistoryBytes(file, source, file.Consumed, false);
  std::vector<THistoryPoint> points = std::move(file.Points);
  file.Points.clear();
  const size_t n = points.size();
  if (file.Hidden)
    Parked.insert(Parked.end(), points.begin(), points.end());
  else
    Merge(std::move(points));
  return n;
}

// Moves the file's points between Items and Parked, so the queries need no test for hidden files.
// The text stays, and showing the file again needs no reading.
void THistoryStore::SetHidden(uint32_t source, bool hidden) {
  THistoryFile &file = Sources.at(source);
  if (file.Hidden == hidden || file.Removed)
    return;
  file.Hidden = hidden;
  auto ofFile = [source](const THistoryPoint &p) { return p.Source == source; };
  if (hidden) {
    const auto firstOf = std::find_if(Items.begin(), Items.end(), ofFile);
    const size_t from = static_cast<size_t>(firstOf - Items.begin());
    // Lines before the file's first one do not move, so the partition and the rebuilding both
    // start there. It must be stable: the remaining lines keep their time order, and so do the
    // parked ones. A file without lines leaves both parts unchanged.
    const auto kept = std::stable_partition(firstOf, Items.end(), std::not_fn(ofFile));
    Parked.insert(Parked.end(), kept, Items.end());
    Items.erase(kept, Items.end());
    RebuildBlocks(from);
  } else {
    const auto back = std::stable_partition(Parked.begin(), Parked.end(), std::not_fn(ofFile));
    std::vector<THistoryPoint> points(back, Parked.end());
    Parked.erase(back, Parked.end());
    Merge(std::move(points));
  }
}

void THistoryStore::RemoveFile(uint32_t source) {
  THistoryFile &file = Sources.at(source);
  if (file.Removed)
    return;
  // Must come before Removed is set, as SetHidden does nothing for a removed file. It takes the
  // lines out of Items and rebuilds the blocks, after which only Parked has to be searched.
  SetHidden(source, true);
  std::erase_if(Parked, [source](const THistoryPoint &p) { return p.Source == source; });
  file.Removed = true;
  // No point refers to this text any more, so its memory can go. The entry in Sources stays to
  // keep the other files' numbers.
  file.Bytes.clear();
  file.Bytes.shrink_to_fit();
  file.Unreadable = 0;
  // If the path has since been taken by a newer source, its entry belongs to that one and stays.
  // Otherwise the path becomes free and AddFiles can add the file again.
  if (const auto it = ByPath.find(PathKey(file.Path)); it != ByPath.end() && it->second == source)
    ByPath.erase(it);
}

std::optional<uint32_t> THistoryStore::FindFile(const std::string &path) const {
  const auto it = ByPath.find(PathKey(path));
  if (it == ByPath.end())
    return std::nullopt;
  return it->second;
}

int THistoryStore::Unreadable() const {
  int n = 0;
  // Hidden files still count here; only removed ones do not.
  for (const THistoryFile &f : Sources)
    n += f.Removed ? 0 : f.Unreadable;
  return n;
}

// Gives indexes [first, last) of the lines with t0 <= Time <= t1, both limits included. With lines
// at 10, 20 and 30, the range 10 to 20 gives {0, 2}. The second search starts at the first result,
// so a reversed range is empty and never has last before first.
std::pair<size_t, size_t> THistoryStore::Range(double t0, double t1) const {
  auto first = std::lower_bound(Items.begin(), Items.end(), t0,
                                [](const THistoryPoint &p, double t) { return p.Time < t; });
  auto last = std::upper_bound(first, Items.end(), t1,
                               [](double t, const THistoryPoint &p) { return t < p.Time; });
  return {static_cast<size_t>(first - Items.begin()), static_cast<size_t>(last - Items.begin())};
}

THistoryStats THistoryStore::Stats(double t0, double t1) const {
  THistoryStats s;
  const auto [first, last] = Range(t0, t1);
  if (first >= last)
    return s;
  s.Lines = last - first;
  s.MinCpm = s.MaxCpm = Items[first].Cpm;
  s.MinTime = s.MaxTime = Items[first].Time;
  // Sums of the differences from the first value: no cancellation for
  // values that stay near each other, and no division per line.
  const double shift = Items[first].Cpm;
  double sum = 0, squares = 0, dose = 0;
  const double n = static_cast<double>(s.Lines);
  for (size_t i = first; i < last; ++i) {
    const THistoryPoint &p = Items[i];
    const double d = p.Cpm - shift;
    // Cpm values 30, 32 and 34 give differences 0, 2 and 4, so sum 6 and squares 20. The mean is
    // 30 + 6 / 3 = 32 and the deviation is sqrt((20 - 36 / 3) / 2) = 2.
    sum += d;
    squares += d * d;
    if (p.Cpm < s.MinCpm) {
      s.MinCpm = p.Cpm;
      s.MinTime = p.Time;
    }
    if (p.Cpm > s.MaxCpm) {
      s.MaxCpm = p.Cpm;
      s.MaxTime = p.Time;
    }
    s.TotalCounts += p.Counts;
    s.Minutes += p.Minutes;
    dose += p.Dose;
    // The dose is a rate per hour, so 0.12 over 30 minutes adds 0.06.
    s.AccumulatedDose += p.Dose * p.Minutes / 60.0;
  }
  s.MeanCpm = shift + sum / n;
  // Rounding can push the difference slightly below zero, where sqrt would give NaN. A single line
  // has no spread, and dividing by n - 1 would fail for it.
  s.StdDevCpm = s.Lines > 1 ? std::sqrt(std::max(0.0, (squares - sum * sum / n) / (n - 1))) : 0.0;
  s.MeanDose = dose / n;
  // The error of a rate from counting statistics: 900 counts in 30 minutes give 30 / 30 = 1 cpm.
  // The mean above, in contrast, weighs each line alike, whatever its length.
  s.StdErrCpm = s.Minutes > 0 ? std::sqrt(s.TotalCounts) / s.Minutes : 0.0;
  return s;
}

// A view into the source's text, without line end. It must not be kept across ReadAppended, which
// may move the text, or RemoveFile, which clears it.
std::string_view THistoryStore::LineText(const THistoryPoint &point) const {
  const std::string &bytes = Sources.at(point.Source).Bytes;
  return std::string_view(bytes).substr(point.Offset, point.Length);
}

// Writes the lines' original text in time order, across all shown files. An existing file is
// emptied on opening, before the first line is written.
void THistoryStore::Export(double t0, double t1, const std::string &path) const {
  std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  if (!out)
    throw THistoryWriteError(path, false);
  const auto [first, last] = Range(t0, t1);
  for (size_t i = first; i < last; ++i) {
    const std::string_view line = LineText(Items[i]);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.write("\r\n", 2);
  }
  // Closing flushes what is still buffered, and a stream keeps its error state, so the one test
  // after it catches a failure of any write.
  out.close();
  if (!out)
    throw THistoryWriteError(path, true);
}

// The extra line on either side lets a trace run on to the edges of the plot. With lines at 10, 20
// and 30, the range 12 to 18 holds none, yet this gives {0, 2}, the lines around it.
std::pair<size_t, size_t> THistoryStore::RangeWithNeighbours(double t0, double t1) const {
  auto [first, last] = Range(t0, t1);
  if (first > 0)
    --first;
  if (last < Items.size())
    ++last;
  return {first, last};
}

bool THistoryStore::GapBefore(size_t i) const {
  if (i == 0 || i >= Items.size())
    return false;
  const THistoryPoint &a = Items[i - 1];
  const THistoryPoint &b = Items[i];
  const double period =
      std::max({static_cast<double>(a.Minutes), static_cast<double>(b.Minutes), 1.0}) * 60.0;
  // The longer of the two periods decides: between lines of 10 minutes, more than 30 minutes make
  // a gap and exactly 30 do not. Periods below a minute count as one, so a gap is longer than 3
  // minutes at the least.
  return b.Time - a.Time > 3.0 * period;
}

// Reduces the lines to at most two points per column and unbroken run, so that short peaks
// survive. Lines are gathered in 'b' until the column changes or a gap comes, then flushed. Blocks
// spare a visit to each line when many fall into one column.
THistorySeries THistoryStore::Decimate(double t0, double t1, int columns) const {
  THistorySeries out;
  // Written as !(t1 > t0) so that NaN limits are refused as well.
  if (Items.empty() || columns <= 0 || !(t1 > t0))
    return out;
  const auto [first, last] = RangeWithNeighbours(t0, t1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double perSecond = columns / (t1 - t0);
  out.Keys.reserve(static_cast<size_t>(columns) * 4 + 8);
  out.Cpm.reserve(out.Keys.capacity());
  out.Dose.reserve(out.Keys.capacity());

  auto emit = [&](double key, double cpm, double dose) {
    out.Keys.push_back(key);
    out.Cpm.push_back(cpm);
    out.Dose.push_back(dose);
  };
  // One column's extremes: emitted in the order they occurred.
  struct Bucket {
    long long Column = std::numeric_limits<long long>::min();
    size_t MinCpm = 0, MaxCpm = 0, MinDose = 0, MaxDose = 0, Count = 0;
  } b;
  auto flush = [&] {
    if (b.Count == 0)
      return;
    if (b.Count == 1) {
      const THistoryPoint &p = Items[b.MinCpm];
      emit(p.Time, p.Cpm, p.Dose);
    } else {
      // Cpm and dose keep their own extremes; each is placed at the time of
      // its cpm extreme so the two traces stay in step.
      const size_t lo = std::min(b.MinCpm, b.MaxCpm), hi = std::max(b.MinCpm, b.MaxCpm);
      const bool minFirst = b.MinCpm <= b.MaxCpm;
      const double d1 = minFirst ? Items[b.MinDose].Dose : Items[b.MaxDose].Dose;
      const double d2 = minFirst ? Items[b.MaxDose].Dose : Items[b.MinDose].Dose;
      emit(Items[lo].Time, Items[lo].Cpm, d1);
      if (hi != lo)
        emit(Items[hi].Time, Items[hi].Cpm, d2);
    }
    b.Count = 0;
  };
  auto columnOf = [&](size_t i) {
    return static_cast<long long>(std::floor((Items[i].Time - t0) * perSecond));
  };
  for (size_t i = first; i < last; ++i) {
    const THistoryPoint &p = Items[i];
    if (i > first && GapBefore(i)) {
      // The lines before the gap go out first so that keys stay in time order. It also empties the
      // bucket, so lines on both sides are kept apart even within one column.
      flush();
      emit((Items[i - 1].Time + p.Time) / 2, nan, nan);
    }
    const auto column = columnOf(i);
    if (i % BlockSize == 0 && i + BlockSize <= last) {
      // A whole block inside one column and without a gap: its extremes
      // stand for its lines.
      const TBlock &k = Blocks[i / BlockSize];
      // Times ascend, so if the block's first and last lines share a column, all between do.
      if (!k.Gap && columnOf(i + BlockSize - 1) == column) {
        if (column != b.Column || b.Count == 0) {
          flush();
          b.Column = column;
          b.MinCpm = k.MinCpm;
          b.MaxCpm = k.MaxCpm;
          b.MinDose = k.MinDose;
          b.MaxDose = k.MaxDose;
        } else {
          if (Items[k.MinCpm].Cpm < Items[b.MinCpm].Cpm)
            b.MinCpm = k.MinCpm;
          if (Items[k.MaxCpm].Cpm > Items[b.MaxCpm].Cpm)
            b.MaxCpm = k.MaxCpm;
          if (Items[k.MinDose].Dose < Items[b.MinDose].Dose)
            b.MinDose = k.MinDose;
          if (Items[k.MaxDose].Dose > Items[b.MaxDose].Dose)
            b.MaxDose = k.MaxDose;
        }
        b.Count += BlockSize;
        // The loop's own ++i makes up the full block, so the next line looked at is the first of
        // the next block.
        i += BlockSize - 1;
        continue;
      }
    }
    if (column != b.Column || b.Count == 0) {
      flush();
      b.Column = column;
      b.MinCpm = b.MaxCpm = b.MinDose = b.MaxDose = i;
      b.Count = 1;
      continue;
    }
    ++b.Count;
    TakeExtremes(b, Items, i);
  }
  flush();
  return out;
}

std::optional<size_t> THistoryStore::Nearest(double t) const {
  if (Items.empty())
    return std::nullopt;
  auto it = std::lower_bound(Items.begin(), Items.end(), t,
                             [](const THistoryPoint &p, double v) { return p.Time < v; });
  size_t i = static_cast<size_t>(it - Items.begin());
  if (i == Items.size())
    return i - 1;
  // Halfway between two lines the earlier one wins: with lines at 10 and 20, 15 gives the one at
  // 10. There is no limit on the distance.
  if (i > 0 && t - Items[i - 1].Time <= Items[i].Time - t)
    return i - 1;
  return i;
}

double THistoryStore::Reach(const THistoryPoint &p) {
  // In seconds, by the same measure as GapBefore but for a single line: 1800 for one of 10
  // minutes, and never less than 180.
  return 3.0 * std::max(static_cast<double>(p.Minutes), 1.0) * 60.0;
}

// Gives mean, least and greatest cpm for each column that has lines, keyed by the mean time of
// those lines. Each line weighs alike, whatever its length. Columns without lines are left out,
// and a gap is marked by one NaN entry halfway.
THistoryColumns THistoryStore::Columns(double t0, double t1, int columns) const {
  THistoryColumns out;
  if (Items.empty() || columns <= 0 || !(t1 > t0))
    return out;
  const auto [first, last] = RangeWithNeighbours(t0, t1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double perSecond = columns / (t1 - t0);
  struct {
    long long Column = 0;
    double Sum = 0, Time = 0, Min = 0, Max = 0;
    size_t Count = 0;
  } c;
  auto flush = [&] {
    if (c.Count == 0)
      return;
    const double n = static_cast<double>(c.Count);
    out.Keys.push_back(c.Time / n);
    // The mean of values within [Min, Max] lies there too, rounding aside.
    out.Mean.push_back(std::clamp(c.Sum / n, c.Min, c.Max));
    out.Min.push_back(c.Min);
    out.Max.push_back(c.Max);
    c.Count = 0;
  };
  auto start = [&](long long column) {
    flush();
    c.Column = column;
    c.Sum = c.Time = 0;
    // The infinities make the first value of the column replace both limits. Max is derived from
    // Min, so Min has to be set first.
    c.Min = std::numeric_limits<double>::infinity();
    c.Max = -c.Min;
  };
  auto columnOf = [&](size_t i) {
    return static_cast<long long>(std::floor((Items[i].Time - t0) * perSecond));
  };
  for (size_t i = first; i < last; ++i) {
    if (i > first && GapBefore(i)) {
      flush();
      out.Keys.push_back((Items[i - 1].Time + Items[i].Time) / 2);
      out.Mean.push_back(nan);
      out.Min.push_back(nan);
      out.Max.push_back(nan);
    }
    const long long column = columnOf(i);
    if (column != c.Column || c.Count == 0)
      start(column);
    if (i % BlockSize == 0 && i + BlockSize <= last) {
      // A whole block in this column without a gap: its sums and extremes
      // stand for its lines.
      const TBlock &k = Blocks[i / BlockSize];
      if (!k.Gap && columnOf(i + BlockSize - 1) == column) {
        c.Sum += k.SumCpm;
        c.Time += k.SumTime;
        c.Min = std::min(c.Min, Items[k.MinCpm].Cpm);
        c.Max = std::max(c.Max, Items[k.MaxCpm].Cpm);
        c.Count += BlockSize;
        i += BlockSize - 1;
        continue;
      }
    }
    const THistoryPoint &p = Items[i];
    c.Sum += p.Cpm;
    c.Time += p.Time;
    c.Min = std::min(c.Min, p.Cpm);
    c.Max = std::max(c.Max, p.Cpm);
    ++c.Count;
  }
  flush();
  return out;
}

// As Columns, but for the lines of marked sources only; a source number beyond the end of
// 'sources' counts as unmarked. Blocks mix the lines of different files, so they cannot be used
// and each line in range is visited.
THistoryColumns THistoryStore::ColumnsOf(double t0, double t1, int columns,
                                         const std::vector<char> &sources) const {
  THistoryColumns out;
  if (Items.empty() || columns <= 0 || !(t1 > t0))
    return out;
  auto marked = [&](size_t i) {
    return Items[i].Source < sources.size() && sources[Items[i].Source];
  };
  // The range with the nearest marked line beyond either edge.
  auto [first, last] = Range(t0, t1);
  while (first > 0 && !marked(first - 1))
    --first;
  if (first > 0)
    --first;
  while (last < Items.size() && !marked(last))
    ++last;
  if (last < Items.size())
    ++last;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double perSecond = columns / (t1 - t0);
  long long column = 0;
  double sum = 0, time = 0, least = 0, most = 0;
  size_t count = 0;
  auto flush = [&] {
    if (count == 0)
      return;
    const double n = static_cast<double>(count);
    out.Keys.push_back(time / n);
    out.Mean.push_back(std::clamp(sum / n, least, most));
    out.Min.push_back(least);
    out.Max.push_back(most);
    count = 0;
  };
  // Gaps are measured from the last marked line. GapBefore would compare with the neighbour in
  // Items, which may belong to another file and would hide a gap in these.
  const THistoryPoint *previous = nullptr;
  for (size_t i = first; i < last; ++i) {
    if (!marked(i))
      continue;
    const THistoryPoint &p = Items[i];
    if (previous) {
      const double period =
          std::max({static_cast<double>(previous->Minutes), static_cast<double>(p.Minutes), 1.0}) *
          60.0;
      if (p.Time - previous->Time > 3.0 * period) {
        flush();
        out.Keys.push_back((previous->Time + p.Time) / 2);
        out.Mean.push_back(nan);
        out.Min.push_back(nan);
        out.Max.push_back(nan);
      }
    }
    previous = &p;
    const auto c = static_cast<long long>(std::floor((p.Time - t0) * perSecond));
    if (c != column || count == 0) {
      flush();
      column = c;
      sum = time = 0;
      least = std::numeric_limits<double>::infinity();
      most = -least;
    }
    sum += p.Cpm;
    time += p.Time;
    least = std::min(least, p.Cpm);
    most = std::max(most, p.Cpm);
    ++count;
  }
  flush();
  return out;
}

// CumCounts[i] is the sum over the lines before i, so any run [lo, hi) costs one subtraction:
// counts 5, 7 and 3 give 0, 5, 12, 15, and the last two lines sum to 15 - 5 = 10. Stretch[i] is
// the number of gaps up to line i. Being const it still writes these caches, so calls on one store
// must not overlap.
void THistoryStore::PrepareSums() const {
  const size_t n = Items.size();
  if (SumsValid > n)
    SumsValid = 0;
  CumCounts.resize(n + 1);
  CumMinutes.resize(n + 1);
  Stretch.resize(n);
  CumCounts[0] = CumMinutes[0] = 0;
  // Only lines from SumsValid on are added, so appending a few lines does not mean summing the
  // whole history again. RebuildBlocks lowers SumsValid when earlier lines change.
  for (size_t i = SumsValid; i < n; ++i) {
    CumCounts[i + 1] = CumCounts[i] + Items[i].Counts;
    CumMinutes[i + 1] = CumMinutes[i] + Items[i].Minutes;
    Stretch[i] = i == 0 ? 0 : Stretch[i - 1] + (GapBefore(i) ? 1 : 0);
  }
  SumsValid = n;
}

// Divides the counts by the minutes in a window of 'width' seconds centred on each value, so
// longer lines weigh more than in Columns. Windows may take in lines outside t0 to t1 but do not
// cross a gap.
THistorySmooth THistoryStore::MovingAverage(double t0, double t1, double width, int columns) const {
  THistorySmooth out;
  if (Items.empty() || columns <= 0 || !(t1 > t0) || !(width > 0))
    return out;
  PrepareSums();
  const auto [first, last] = RangeWithNeighbours(t0, t1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double perSecond = columns / (t1 - t0);
  // Thinned, a value per column, for a window of at least a column: finer
  // detail would not show, and the one line taken stands for its column.
  const bool thin = last - first > static_cast<size_t>(columns);
  // If a column covers 3600 seconds and the width asked for is 600, the window grows to 3600, 1800
  // to each side.
  const double half = std::max(width, thin ? 1.0 / perSecond : 0.0) / 2;
  auto byTime = [](const THistoryPoint &p, double t) { return p.Time < t; };
  auto timeBy = [](double t, const THistoryPoint &p) { return t < p.Time; };
  std::optional<uint32_t> shown; // the stretch of the last value given
  for (size_t a = first; a < last;) {
    // The lines [a, b) of a's column (a's line alone when not thinned)
    // and of a's stretch between gaps.
    size_t b = a + 1;
    if (thin) {
      const double column = std::floor((Items[a].Time - t0) * perSecond);
      const double end = t0 + (column + 1) / perSecond;
      b = static_cast<size_t>(std::lower_bound(Items.begin() + static_cast<std::ptrdiff_t>(a),
                                               Items.begin() + static_cast<std::ptrdiff_t>(last),
                                               end, byTime) -
                              Items.begin());
      // Rounding may put the column's end at or before line a itself; at least one line has to be
      // taken or the outer loop would not advance.
      b = std::max(b, a + 1);
    }
    const uint32_t stretch = Stretch[a];
    // Stretch numbers never fall from one line to the next, so a binary search finds the bounds of
    // the stretch.
    const size_t stretchBegin = static_cast<size_t>(
        std::lower_bound(Stretch.begin(), Stretch.end(), stretch) - Stretch.begin());
    const size_t stretchEnd = static_cast<size_t>(
        std::upper_bound(Stretch.begin(), Stretch.end(), stretch) - Stretch.begin());
    b = std::min(b, stretchEnd);
    // Line a - 1 is there, since 'shown' is set only after an earlier pass, and it is the last
    // line of the previous stretch because b is cut at the stretch's end.
    if (shown && *shown != stretch) {
      out.Keys.push_back((Items[a - 1].Time + Items[a].Time) / 2);
      out.Mean.push_back(nan);
      out.Sigma.push_back(nan);
    }
    shown = stretch;
    const double t = Items[a + (b - a - 1) / 2].Time;
    const size_t lo = std::max(
        stretchBegin,
        static_cast<size_t>(std::lower_bound(Items.begin(), Items.end(), t - half, byTime) -
                            Items.begin()));
    const size_t hi = std::min(
        stretchEnd,
        static_cast<size_t>(std::upper_bound(Items.begin(), Items.end(), t + half, timeBy) -
                            Items.begin()));
    // Differences of large sums can fall slightly below zero by rounding, which sqrt must not see.
    // With 100 counts in 10 minutes the mean is 10 and sigma is 10 / 10 = 1.
    const double counts = std::max(0.0, CumCounts[hi] - CumCounts[lo]);
    const double minutes = CumMinutes[hi] - CumMinutes[lo];
    if (hi > lo && minutes > 0) {
      out.Keys.push_back(t);
      out.Mean.push_back(counts / minutes);
      out.Sigma.push_back(std::sqrt(counts) / minutes);
    }
    a = b;
  }
  return out;
}

// Finds the first line ending after t and the one before it, and answers only if t lies in the
// empty time between them. Before the first line, after the last and between lines without a gap
// there is none.
std::optional<THistoryGap> THistoryStore::GapAt(double t) const {
  const auto it = std::upper_bound(Items.begin(), Items.end(), t,
                                   [](double v, const THistoryPoint &p) { return v < p.Time; });
  const size_t i = static_cast<size_t>(it - Items.begin());
  if (i == 0 || i >= Items.size() || !GapBefore(i))
    return std::nullopt;
  const THistoryPoint &a = Items[i - 1], &b = Items[i];
  THistoryGap gap;
  gap.From = a.Time;
  // The gap ends where b's period begins, not where it ends: with a at 0 and b at 7200 covering 10
  // minutes, it runs to 6600. max keeps it from ending before it starts when b's period reaches
  // back past a.
  gap.To = std::max(a.Time, b.Time - static_cast<double>(b.Minutes) * 60.0);
  if (!(t > gap.From && t < gap.To))
    return std::nullopt;
  const std::optional<double> startA = LiveStartCount(LineText(a));
  const std::optional<double> startB = LiveStartCount(LineText(b));
  // A start count of 500 plus 40 counts leaves the counter at 540 after a; if b starts at 600, 60
  // counts fell into the gap. A lower start in b gives no usable difference, and Counts stays
  // unset, as it does unless both lines have 12 fields.
  if (startA && startB && *startB - (*startA + a.Counts) >= 0)
    gap.Counts = *startB - (*startA + a.Counts);
  return gap;
}

// Picks one format for all ticks: the coarsest that states each tick exactly and gives no two
// neighbours the same text. Midnights of 5 and 6 March fail as years and months and become "03/05"
// and "03/06".
std::vector<std::string> HistoryTickLabels(const std::vector<double> &ticks) {
  struct TParts {
    int Y, M, D, H, Mi, S;
  };
  std::vector<TParts> parts;
  parts.reserve(ticks.size());
  for (double t : ticks) {
    const double whole = std::isfinite(t) ? std::round(t) : 0.0;
    // Casting a double that does not fit a long long is undefined, so the value is limited first;
    // NaN and infinity have become 0 above.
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
  // The order is from coarse to fine, as the first format that fits is taken. FullDay follows Day
  // for ticks such as 5 March in successive years, where "03/05" would repeat.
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
