/*
 * Turns typed text into a pair of wall-clock seconds and back into text. ParseTypedRange cuts the
 * text at a separator and hands both halves to ReadTime, which parts date from time and lets Field
 * consume the numbers one after another. A piece that cannot be read travels up as nullopt and
 * leaves the result Unreadable.
 */
#include "history/TypedRange.h"

#include <charconv>
#include <chrono>
#include <optional>

#include "history/HistoryTime.h"

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// Reads digits up to 'stop' (or the end); advances s past the stop.
std::optional<int> Field(std::string_view &s, char stop) {
  size_t end = stop ? s.find(stop) : s.size();
  if (end == std::string_view::npos)
    return std::nullopt;
  const std::string_view digits = s.substr(0, end);
  int value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first character it cannot use, so the ptr test turns down "12a". It
  // does accept a leading minus, which is why ReadTime tests lower bounds as well.
  if (digits.empty() || digits.size() > 4 || ec != std::errc() ||
      ptr != digits.data() + digits.size())
    return std::nullopt;
  s.remove_prefix(stop ? end + 1 : end);
  return value;
}

// "yyyy/MM/dd" or "yyyy/MM/dd hh:mm"; a date alone is its start, or with
// 'end' set the start of the next day.
std::optional<double> ReadTime(std::string_view s, bool end) {
  s = Trim(s);
  const size_t space = s.find_first_of(" \t");
  std::string_view date = s.substr(0, space);
  std::string_view time =
      space == std::string_view::npos ? std::string_view() : Trim(s.substr(space));
  // The declarators are evaluated left to right and each call removes its part from date, so the
  // order here must stay year, month, day.
  const auto y = Field(date, '/'), m = Field(date, '/'), d = Field(date, 0);
  if (!y || !m || !d || *y < 1900)
    return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year(*y),
                                        std::chrono::month(static_cast<unsigned>(*m)),
                                        std::chrono::day(static_cast<unsigned>(*d))};
  if (*m < 1 || *d < 1 || !ymd.ok())
    return std::nullopt;
  // The same date typed at both ends therefore spans 86400 seconds and counts as Ok.
  if (time.empty())
    return WallClockSeconds(*y, *m, *d, 0, 0) + (end ? 86400.0 : 0.0);
  const auto h = Field(time, ':'), mi = Field(time, 0);
  if (!h || !mi || *h < 0 || *h > 23 || *mi < 0 || *mi > 59)
    return std::nullopt;
  return WallClockSeconds(*y, *m, *d, *h, *mi);
}

} // namespace

std::optional<double> ParseTypedTime(std::string_view text, bool end) {
  return ReadTime(text, end);
}

TTypedRange ParseTypedRange(std::string_view text) {
  TTypedRange out;
  // The first separator in this list that occurs in the text decides the cut; if a half then
  // fails, the others are not tried.
  for (std::string_view separator : {"\u2013", "\u301c", "\uff5e", "~", " - ", "-"}) {
    const size_t at = text.find(separator);
    if (at == std::string_view::npos)
      continue;
    const std::optional<double> t0 = ReadTime(text.substr(0, at), false);
    const std::optional<double> t1 = ReadTime(text.substr(at + separator.size()), true);
    if (!t0 || !t1)
      return out;
    out.Range = {*t0, *t1};
    // Equal ends count as Reversed, and Range is filled in either way.
    out.Result = *t1 > *t0 ? TTypedRange::Ok : TTypedRange::Reversed;
    return out;
  }
  return out;
}

std::string FormatTypedRange(TViewRange range) {
  return FormatWallClock(range.T0) + " \u2013 " + FormatWallClock(range.T1);
}
