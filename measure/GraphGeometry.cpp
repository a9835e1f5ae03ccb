#include "measure/GraphGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Above this many grid intervals the lines are less than a pixel row apart
// (the sums grow by at least two thirds of a step each time, so a step is
// at most 216 / intervals rows): every row from 72 to 0 has a line, and
// computing them one by one would only repeat rows.
constexpr uint64_t MaxListedIntervals = 256;

// Pixel coordinate of a computed value: truncation toward zero. Values far
// outside the image (or not numbers at all) are pinned well outside it, so
// the conversion stays defined and such points are simply clipped.
int ToPixel(double v) {
  if (std::isnan(v))
    return -1000000;
  if (v > 1e6)
    return 1000000;
  if (v < -1e6)
    return -1000000;
  return static_cast<int>(v); // truncates toward zero
}

// x of a later sample: the right edge of its slot.
int SlotRight(size_t i, double dx) {
  return ToPixel(static_cast<double>(i) * dx + dx);
}

} // namespace

double GridStep(double yStep) {
  // A step of 0 or less (or not a finite number) would never reach the top.
  return yStep > 0.0 && std::isfinite(yStep) ? yStep : 1.0;
}

TGraphScale ScaleTop(double hi, double step) {
  TGraphScale scale;
  double top = step;
  uint64_t intervals = 1;
  double lastIncrement = -1.0; // of the last addition that stayed in one binade
  while (hi > top) {
    const double next = top + step;
    if (!(next > top)) {
      // The step is lost in the rounding of the sum: the sum never gets
      // to hi. Take hi itself as the top, so the trace still fits.
      scale.Top = hi;
      scale.Intervals = intervals;
      scale.Endless = true;
      return scale;
    }
    ++intervals;
    if (!std::isfinite(next)) {
      top = next;
      break;
    }
    const double increment = next - top; // exact: next is at most twice top
    const bool oneBinade = std::ilogb(top) == std::ilogb(next);
    top = next;
    if (oneBinade && increment == lastIncrement) {
      // Two additions in a row moved the sum by the same amount without
      // leaving its binade. The sums there are multiples of the binade's
      // spacing, and the step rounds onto that spacing the same way each
      // time from now on, so every further addition in the binade moves it
      // by that amount too: skip ahead, staying well clear of the binade's
      // end and of hi, where the additions go on one by one.
      const double end = std::ldexp(1.0, std::ilogb(top) + 1);
      const double toEnd = std::floor((end - top) / increment) - 2.0;
      const double toHi = std::ceil((hi - top) / increment) - 2.0;
      const double skip = std::min(toEnd, toHi);
      if (skip >= 1.0) {
        top += skip * increment; // exact: a multiple of the spacing below end
        intervals += static_cast<uint64_t>(skip);
      }
    }
    lastIncrement = oneBinade ? increment : -1.0;
  }
  scale.Top = top;
  scale.Intervals = intervals;
  return scale;
}

std::vector<int> GridRows(const TGraphScale &scale, double step) {
  std::vector<int> rows;
  if (scale.Endless || scale.Intervals > MaxListedIntervals) {
    for (int row = GraphImageHeight - 1; row >= 0; --row)
      rows.push_back(row);
    return rows;
  }
  // Lines at 0, step, step + step ... accumulated the same way as the top,
  // so the last one is the line at the top.
  const double dy = PlotHeight / scale.Top;
  double level = 0.0;
  for (uint64_t i = 0; i <= scale.Intervals; ++i) {
    rows.push_back(ToPixel(PlotHeight - level * dy));
    level += step;
  }
  return rows;
}

TGraphGeometry ComputeGraph(const TTickData &view, double yStep) {
  TGraphGeometry g;
  const double hi = view.Max();
  const double lo = view.Min();
  if (hi == -1.0 || lo == 100000.0)
    return g;
  g.Empty = false;

  const size_t n = view.Data.size();
  const double dx = PlotWidth / static_cast<double>(n);
  const double step = GridStep(yStep);
  const TGraphScale scale = ScaleTop(hi, step);
  g.Top = scale.Top;
  const double dy = PlotHeight / scale.Top;
  g.GridRows = GridRows(scale, step);

  // Trace, oldest sample first. Each column keeps only its highest value;
  // a sample's height is drawn at the right edge of its slot.
  int px = 0, py = 0;
  bool first = true;
  for (size_t i = 0; i < n; ++i) {
    const TData &sample = view.Data[(i + view.Index) % n];
    const int y = ToPixel(PlotHeight - sample.Value * dy);
    if (first) {
      px = 0;
      py = y;
      g.Start = {px, py};
      first = false;
      continue;
    }
    const int x = SlotRight(i, dx);
    if (i + 1 == view.Size) {
      // The last slot of a full ring: merged with the pending column.
      g.LineTo.push_back({x, std::min(y, py)});
    } else if (x == px) {
      if (y < py)
        py = y;
    } else {
      px = x;
      g.LineTo.push_back({x, py});
      py = y;
    }
  }
  return g;
}

void TGraphColumns::Layout(size_t n) {
  // Sample 0 starts column 0; each later sample i lies in column
  // SlotRight(i), which never decreases with i. Each column's first sample
  // is found from an estimate, then checked against its neighbours.
  ColumnStart.assign(1, 0);
  ColumnX.assign(1, 0);
  const double dx = PlotWidth / static_cast<double>(n);
  size_t i = 1;
  while (i < n) {
    const int x = SlotRight(i, dx);
    if (x != ColumnX.back()) {
      ColumnStart.push_back(i);
      ColumnX.push_back(x);
    }
    const double guess = std::floor((x + 1) / dx) - 1.0;
    size_t next = guess <= static_cast<double>(i + 1) ? i + 1
                  : guess >= static_cast<double>(n)   ? n
                                                      : static_cast<size_t>(guess);
    while (next > i + 1 && SlotRight(next - 1, dx) > x)
      --next;
    while (next < n && SlotRight(next, dx) <= x)
      ++next;
    i = next;
  }
  LayoutSamples = n;
}

TGraphGeometry TGraphColumns::Compute(const TTickData &view, double yStep) {
  TGraphGeometry g;
  const size_t n = view.Data.size();
  if (n == 0)
    return g;
  if (n != LayoutSamples)
    Layout(n);

  // Largest value of each column; the columns cover the ring, so they also
  // give its largest value.
  const size_t offset = view.Index % n; // slot of the oldest sample
  const size_t columns = ColumnStart.size();
  ColumnMax.resize(columns);
  const double lowest = -std::numeric_limits<double>::infinity();
  double hi = -1.0;
  for (size_t c = 0; c < columns; ++c) {
    size_t from = ColumnStart[c] + offset;
    size_t to = (c + 1 < columns ? ColumnStart[c + 1] : n) + offset;
    if (from >= n) {
      from -= n;
      to -= n;
    }
    const double max = to <= n ? view.RangeMax(from, to, lowest)
                               : view.RangeMax(0, to - n, view.RangeMax(from, n, lowest));
    ColumnMax[c] = max;
    if (max > hi)
      hi = max;
  }
  // Min() is 100000.0 exactly when no sample lies below it.
  const double lo = view.BelowMinStart == 0 ? 100000.0 : 0.0;
  if (hi == -1.0 || lo == 100000.0)
    return g;
  g.Empty = false;

  const double step = GridStep(yStep);
  const TGraphScale scale = ScaleTop(hi, step);
  g.Top = scale.Top;
  const double dy = PlotHeight / scale.Top;
  g.GridRows = GridRows(scale, step);

  // The row of a column is that of its highest value: rows never rise as
  // values fall.
  auto row = [dy](double value) { return ToPixel(PlotHeight - value * dy); };
  g.Start = {0, row(view.Data[offset].Value)};
  if (n == 1)
    return g;
  // Entering a column draws to its x at the height of the column before.
  // Once the ring is full its last sample joins in: a column of its own
  // ends at the higher of the two heights, a shared one at its own height.
  // While the ring fills, the newest column stays pending.
  const bool full = n == view.Size;
  const size_t last = columns - 1;
  for (size_t c = 1; c < columns; ++c) {
    const int before = row(ColumnMax[c - 1]);
    if (full && c == last && ColumnStart[c] == n - 1) {
      g.LineTo.push_back({ColumnX[c], std::min(row(ColumnMax[c]), before)});
      return g;
    }
    g.LineTo.push_back({ColumnX[c], before});
  }
  if (full)
    g.LineTo.push_back({ColumnX[last], row(ColumnMax[last])});
  return g;
}
