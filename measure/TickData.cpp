#include "measure/TickData.h"

#include <algorithm>

void TTickData::Reset(uint32_t n) {
  // Reserve first: when the room cannot be had the ring is left as it was,
  // rather than with a Size its storage does not have.
  const uint32_t size = n != 0 ? n : Size;
  TDataList fresh;
  // Rings of sensible settings (a day of seconds and more) get all their
  // room now and never reallocate; an absurd setting must not take gigabytes
  // at connect, so its ring grows as it fills instead.
  fresh.reserve(std::min<uint32_t>(size, MaxReserved));
  Size = size;
  Data.swap(fresh);
  Index = 0;
  StartCount = 0;
  StartTime = 0;
}

void TTickData::Add(const TData &sample) {
  if (Size == 0)
    return; // no slot to store into
  if (Data.size() >= Size)
    Data[Index] = sample;
  else
    Data.push_back(sample);
  if (++Index >= Size)
    Index = 0;
}

double TTickData::Sum() const {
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
