/*
 * Computes the moving average of the count rate and its uncertainty for a plot of a given width.
 * PrepareSums keeps running totals and numbers the stretches between gaps, so each window costs a
 * few binary searches and subtractions instead of a loop over its lines. MovingAverage then walks
 * the visible lines, one by one or a column at a time.
 */
#include "history/HistoryStore.h"

#include <algorithm>
#include <cmath>
#include <limits>

void THistoryStore::PrepareSums() const {
  const size_t n = Items.size();
  // More sums than points means points were taken out, so all sums are made anew.
  if (SumsValid > n)
    SumsValid = 0;
  CumCounts.resize(n + 1);
  CumMinutes.resize(n + 1);
  Stretch.resize(n);
  CumCounts[0] = CumMinutes[0] = 0;
  for (size_t i = SumsValid; i < n; ++i) {
    // Entry i holds the total before point i, so the lines [lo, hi) sum to entry hi minus entry
    // lo.
    CumCounts[i + 1] = CumCounts[i] + Items[i].Counts;
    CumMinutes[i + 1] = CumMinutes[i] + Items[i].Minutes;
    // The number grows by one at each gap and never falls, which lets MovingAverage find a
    // stretch's ends by binary search.
    Stretch[i] = i == 0 ? 0 : Stretch[i - 1] + (GapBefore(i) ? 1 : 0);
  }
  SumsValid = n;
}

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
  // With 1000 seconds on 500 columns a column is 2 seconds, so a thinned window of 1 second is
  // widened to 2.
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
      // Rounding can put the column's end at or before line a; taking at least one line keeps the
      // loop moving.
      b = std::max(b, a + 1);
    }
    const uint32_t stretch = Stretch[a];
    const size_t stretchBegin = static_cast<size_t>(
        std::lower_bound(Stretch.begin(), Stretch.end(), stretch) - Stretch.begin());
    const size_t stretchEnd = static_cast<size_t>(
        std::upper_bound(Stretch.begin(), Stretch.end(), stretch) - Stretch.begin());
    b = std::min(b, stretchEnd);
    if (shown && *shown != stretch) {
      // A NaN halfway across the gap breaks the curve there. Line a - 1 exists because a value of
      // an earlier stretch came before.
      out.Keys.push_back((Items[a - 1].Time + Items[a].Time) / 2);
      out.Mean.push_back(nan);
      out.Sigma.push_back(nan);
    }
    shown = stretch;
    const double t = Items[a + (b - a - 1) / 2].Time;
    // The window is (t - half, t + half], cut to the stretch so no average reaches across a gap.
    // One-minute lines and a width of 180 seconds give three lines.
    const size_t lo = std::max(
        stretchBegin,
        static_cast<size_t>(std::upper_bound(Items.begin(), Items.end(), t - half, timeBy) -
                            Items.begin()));
    const size_t hi = std::min(
        stretchEnd,
        static_cast<size_t>(std::upper_bound(Items.begin(), Items.end(), t + half, timeBy) -
                            Items.begin()));
    // Subtracting running totals can leave a tiny negative remainder, whose square root would be
    // NaN.
    const double counts = std::max(0.0, CumCounts[hi] - CumCounts[lo]);
    const double minutes = CumMinutes[hi] - CumMinutes[lo];
    if (hi > lo && minutes > 0) {
      out.Keys.push_back(t);
      out.Mean.push_back(counts / minutes);
      // The uncertainty of N counts is the square root of N: 400 counts in 10 minutes give 40 with
      // a sigma of 2.
      out.Sigma.push_back(std::sqrt(counts) / minutes);
    }
    a = b;
  }
  return out;
}
