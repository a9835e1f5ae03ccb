// A range of the history typed as text, and the visible range as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "history/ViewHistory.h"

// A range typed as "yyyy/MM/dd hh:mm – yyyy/MM/dd hh:mm" (also "-", "~" or
// "〜" between, and either end as a date alone: its start, or for the end
// the end of that day).
struct TTypedRange {
  enum TResult { Ok, Unreadable, Reversed } Result = Unreadable;
  TViewRange Range;
};
TTypedRange ParseTypedRange(std::string_view text);
// One end of such a range: "yyyy/MM/dd hh:mm" or a date alone (its start, or
// with 'end' set the end of that day).
std::optional<double> ParseTypedTime(std::string_view text, bool end);
// The visible range in the form ParseTypedRange reads.
std::string FormatTypedRange(TViewRange range);
