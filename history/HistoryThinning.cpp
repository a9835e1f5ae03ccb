/*
 * Reduces a time range of the store to roughly as many points as the plot has pixel columns. A
 * line's distance from t0 gives its column; lines of one column gather in a running bucket, which
 * is flushed when the column changes, at a gap and at the end. Decimate and Columns step over
 * whole runs of lines with the extremes and sums kept in Blocks, so RebuildBlocks has to run after
 * Items changes and before either is called. ColumnsOf goes line by line, because a block mixes
 * the lines of different sources.
 */
#include "history/HistoryStore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Line i joins a span: the span's least and greatest cpm and dose lines.
template <class TSpan>
void TakeExtremes(TSpan &b, const std::vector<THistoryPoint> &items, size_t i) {
  // The span's four indices must already name lines, since their values are read here for
  // comparison. Strict comparisons keep the earlier line when values are equal.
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

// Recomputes the blocks from the one holding line 'from' to the end; lines before 'from' must be
// unchanged. With 130 lines there are (130 + 63) / 64 = 3 blocks, and from = 70 rebuilds blocks 1
// and 2.
void THistoryStore::RebuildBlocks(size_t from) {
  // The running sums stay right only up to the first changed line, so this mark may go down here
  // but not up.
  SumsValid = std::min(SumsValid, from);
  const size_t first = from / BlockSize;
  Blocks.resize((Items.size() + BlockSize - 1) / BlockSize);
  for (size_t k = first; k < Blocks.size(); ++k) {
    const size_t start = k * BlockSize, end = std::min(start + BlockSize, Items.size());
    TBlock b;
    b.MinCpm = b.MaxCpm = b.MinDose = b.MaxDose = start;
    b.SumCpm = Items[start].Cpm;
    b.SumTime = Items[start].Time;
    // Starting at the second line leaves a gap before the block's first line out of Gap. The
    // thinning loops test that place themselves before they look at the block.
    for (size_t i = start + 1; i < end; ++i) {
      TakeExtremes(b, Items, i);
      b.SumCpm += Items[i].Cpm;
      b.SumTime += Items[i].Time;
      b.Gap = b.Gap || GapBefore(i);
    }
    Blocks[k] = b;
  }
}

THistoryTrace THistoryStore::Decimate(double t0, double t1, int columns) const {
  THistoryTrace out;
  // Written as !(t1 > t0) so that NaN bounds are turned away together with empty and reversed
  // ranges.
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
    // Count tells whether the bucket is in use, not Column: after a gap the same column can open a
    // second bucket.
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
      // The dose extremes follow the order of the cpm extremes. If the least cpm came first, the
      // first point gets the least dose and the second the greatest, otherwise the other way
      // round.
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
    // The bucket is flushed before the NaN point so that the keys stay in ascending order; the
    // midpoint lies between the two lines.
    if (i > first && GapBefore(i)) {
      flush();
      emit((Items[i - 1].Time + p.Time) / 2, nan, nan);
    }
    const auto column = columnOf(i);
    if (i % BlockSize == 0 && i + BlockSize <= last) {
      // A whole block inside one column and without a gap: its extremes
      // stand for its lines.
      const TBlock &k = Blocks[i / BlockSize];
      // Lines are in time order, so if the block's first and last line share a column, all between
      // them do too.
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
        // The loop's own ++i makes the last step, on to the first line of the next block.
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

// Walks the lines as Decimate does, but adds up cpm and time, so a column gives one point with its
// mean, least and greatest value.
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
    // Infinite starting values let the first line or block set both limits without a special case.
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
    // The bucket is opened before the block test, so that a whole block and a single line add to
    // it in the same way.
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
  const THistoryPoint *previous = nullptr;
  for (size_t i = first; i < last; ++i) {
    if (!marked(i))
      continue;
    const THistoryPoint &p = Items[i];
    if (previous) {
      // GapBefore compares direct neighbours of any source, so the rule is applied here to the
      // last marked line instead. Periods of 1 and 10 minutes give 600 s, and only a distance
      // above 1800 s breaks the curve.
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
    // A gap leaves count at 0, so the line after it starts a new bucket even in the same column.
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
