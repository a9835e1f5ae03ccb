#include "measure/TickData.h"

#include <algorithm>
#include <limits>

namespace {

constexpr double TwoTo32 = 4294967296.0;
constexpr uint64_t TwoTo53 = uint64_t(1) << 53;

bool IsWholeCount(double v) {
  return v >= 0.0 && v <= TwoTo32 && v == static_cast<double>(static_cast<uint64_t>(v));
}

constexpr double MinStart = 100000.0;
constexpr double NoValue = -std::numeric_limits<double>::infinity();

// The larger of max and v; NaN takes no part.
double Larger(double max, double v) {
  return v > max ? v : max;
}

} // namespace

void TTickData::Reset(uint32_t n) {
  // Reserve first: when the room cannot be had the ring is left as it was,
  // rather than with a Size its storage does not have.
  const uint32_t size = n != 0 ? n : Size;
  // Rings of sensible settings (a day of seconds and more) get all their
  // room now and never reallocate; an absurd setting must not take gigabytes
  // at connect, so its ring grows as it fills instead.
  const uint32_t reserved = std::min<uint32_t>(size, MaxReserved);
  TDataList fresh;
  fresh.reserve(reserved);
  std::vector<double> blocks, groups;
  blocks.reserve(reserved / BlockSlots + 1);
  groups.reserve(reserved / (BlockSlots * GroupBlocks) + 1);
  Size = size;
  Data.swap(fresh);
  BlockMax.swap(blocks);
  GroupMax.swap(groups);
  Index = 0;
  StartCount = 0;
  StartTime = 0;
  FromConnect = false;
  WholeSum = 0;
  NotWhole = 0;
  BelowMinStart = 0;
}

void TTickData::Add(const TData &sample) {
  if (Size == 0)
    return; // no slot to store into
  const double v = sample.Value;
  if (Data.size() >= Size) {
    const double old = Data[Index].Value;
    Forget(old);
    Data[Index] = sample;
    Refresh(Index, old, v);
  } else {
    const size_t slot = Data.size();
    Data.push_back(sample);
    if (slot % BlockSlots == 0)
      BlockMax.push_back(NoValue);
    if (slot % (BlockSlots * GroupBlocks) == 0)
      GroupMax.push_back(NoValue);
    BlockMax.back() = Larger(BlockMax.back(), v);
    GroupMax.back() = Larger(GroupMax.back(), v);
  }
  Count(v);
  if (++Index >= Size)
    Index = 0;
}

void TTickData::Clear() {
  Data.clear(); // keeps the room reserved
  BlockMax.clear();
  GroupMax.clear();
  Index = 0;
  WholeSum = 0;
  NotWhole = 0;
  BelowMinStart = 0;
}

void TTickData::AddToLatest(const TData &sample) {
  if (Data.empty()) {
    Add(sample);
    return;
  }
  const size_t slot = Index == 0 ? Data.size() - 1 : Index - 1;
  const double old = Data[slot].Value;
  const double v = old + sample.Value;
  Forget(old);
  Data[slot] = TData{sample.Time, v};
  Count(v);
  Refresh(slot, old, v);
}

// A value leaves or enters the kept sums and counts.
void TTickData::Forget(double value) {
  if (IsWholeCount(value))
    WholeSum -= static_cast<uint64_t>(value);
  else
    --NotWhole;
  BelowMinStart -= value < MinStart;
}

void TTickData::Count(double value) {
  if (IsWholeCount(value))
    WholeSum += static_cast<uint64_t>(value);
  else
    ++NotWhole;
  BelowMinStart += value < MinStart;
}

// The slot's value changed from old to value: its block's and group's
// largest values change only when old was the largest and value is less.
void TTickData::Refresh(size_t slot, double old, double value) {
  const size_t block = slot / BlockSlots;
  const size_t group = block / GroupBlocks;
  if (!(old == BlockMax[block]) || value >= old) {
    BlockMax[block] = Larger(BlockMax[block], value);
    GroupMax[group] = Larger(GroupMax[group], value);
    return;
  }
  double max = NoValue;
  const size_t end = std::min(Data.size(), (block + 1) * BlockSlots);
  for (size_t i = block * BlockSlots; i < end; ++i)
    max = Larger(max, Data[i].Value);
  BlockMax[block] = max;
  double groupMax = NoValue;
  const size_t endBlock = std::min(BlockMax.size(), (group + 1) * GroupBlocks);
  for (size_t b = group * GroupBlocks; b < endBlock; ++b)
    groupMax = Larger(groupMax, BlockMax[b]);
  GroupMax[group] = groupMax;
}

double TTickData::RangeMax(size_t from, size_t to, double max) const {
  // Loose slots up to a block's start, blocks up to a group's start, whole
  // groups, then blocks and loose slots again.
  const size_t group = BlockSlots * GroupBlocks;
  size_t i = from;
  while (i < to && i % BlockSlots != 0)
    max = Larger(max, Data[i++].Value);
  while (i + BlockSlots <= to && i % group != 0) {
    max = Larger(max, BlockMax[i / BlockSlots]);
    i += BlockSlots;
  }
  for (; i + group <= to; i += group)
    max = Larger(max, GroupMax[i / group]);
  for (; i + BlockSlots <= to; i += BlockSlots)
    max = Larger(max, BlockMax[i / BlockSlots]);
  for (; i < to; ++i)
    max = Larger(max, Data[i].Value);
  return max;
}

double TTickData::Sum() const {
  if (NotWhole == 0 && WholeSum < TwoTo53)
    return static_cast<double>(WholeSum);
  double sum = 0;
  for (const TData &d : Data)
    sum += d.Value;
  return sum;
}

double TTickData::Average() const {
  return Data.empty() ? 0.0 : Sum() / static_cast<double>(Data.size());
}

TData TTickData::Latest() const {
  if (Data.empty())
    return TData{};
  size_t slot = Index == 0 ? Size - 1 : Index - 1;
  if (slot >= Data.size())
    slot = Data.size() - 1;
  return Data[slot];
}

double TTickData::Min() const {
  double m = 100000.0;
  for (const TData &d : Data)
    m = std::min(m, d.Value);
  return m;
}

double TTickData::Max() const {
  double m = -1.0;
  for (const TData &d : Data)
    m = std::max(m, d.Value);
  return m;
}
