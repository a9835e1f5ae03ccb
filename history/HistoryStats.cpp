/*
 * Computes the figures of the lines in (t0, t1] in one pass over the time-ordered points; an empty
 * range returns the default figures.
 */
#include "history/HistoryStore.h"

#include <algorithm>
#include <cmath>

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
    sum += d;
    squares += d * d;
    // Strict comparisons keep the earliest time of an extreme that occurs twice.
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
    // The dose is a rate per hour: 0.12 over 30 minutes adds 0.06.
    s.AccumulatedDose += p.Dose * p.Minutes / 60.0;
  }
  // For 10, 12 and 14 the shift is 10, sum 6 and squares 20: mean 12, deviation sqrt((20 - 12) /
  // 2) = 2.
  s.MeanCpm = shift + sum / n;
  s.StdDevCpm = s.Lines > 1 ? std::sqrt(std::max(0.0, (squares - sum * sum / n) / (n - 1))) : 0.0;
  s.MeanDose = dose / n;
  s.StdErrCpm = s.Minutes > 0 ? std::sqrt(s.TotalCounts) / s.Minutes : 0.0;
  return s;
}
