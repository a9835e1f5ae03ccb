// Time-stamped samples and the fixed-size rings that hold the measurement
// history: seconds, the averaging window, the graph, logging periods and
// scheduled commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/DateTime.h"

struct TData {
  TDateTime Time = 0; // the whole second (or minute) the sample belongs to
  double Value = 0;   // counts, cpm or counts per minute, by ring
};

using TDataList = std::vector<TData>;

class TTickData {
public:
  uint32_t Size = 0;       // number of slots
  std::string Command;     // what a scheduled command opens; empty elsewhere
  double StartCount = 0;   // device count at the start of the period
  TDateTime StartTime = 0; // start of the period; 0 = not started
  // The period began at the connect, not at a period end: it covers only
  // the seconds since, which its mean rate is taken over.
  bool FromConnect = false;
  TDataList Data;     // at most Size samples; changed only by the members below
  uint32_t Index = 0; // slot that the next sample goes to

  // Samples reserved at most by Reset: a week of seconds.
  static constexpr uint32_t MaxReserved = 7 * 86400;

  // n != 0 sets Size; empties the ring and reserves room for Size samples
  // (up to MaxReserved). Throws std::bad_alloc when that room cannot be had.
  void Reset(uint32_t n);
  void Add(const TData &sample);
  // Empties the ring, keeping its size, period and reserved room.
  void Clear();
  // Adds the sample's value to the sample written last and gives it the
  // sample's time; an empty ring takes the sample as its first.
  void AddToLatest(const TData &sample);
  double Sum() const;
  double Average() const;
  TData Latest() const; // the sample written last; a zero sample when empty
  double Min() const;   // never above 100000.0, the empty result
  double Max() const;   // never below -1.0, the empty result

  // Kept up by Add, so that the per-second work does not grow with Size.
  //
  // Whole counts (whole numbers from 0 to 2^32, what the device's counter
  // gives) are summed in an integer: a sum kept by adding and subtracting
  // stays exact. Sum() uses it while every sample held is such a count and
  // the total is below 2^53, where adding the doubles in order gives exactly
  // the same number; otherwise it adds the samples up.
  uint64_t WholeSum = 0;
  uint32_t NotWhole = 0; // samples held that are not whole counts

  // For the graph: how many samples held lie below 100000.0, the starting
  // value of Min() (so Min() is that value exactly when there are none), and
  // the largest Value of each block of BlockSlots slots and of each group of
  // GroupBlocks blocks (NaN takes no part, as in Max()).
  static constexpr uint32_t BlockSlots = 8;
  static constexpr uint32_t GroupBlocks = 8;
  uint32_t BelowMinStart = 0;
  std::vector<double> BlockMax, GroupMax;
  // Largest Value in slots [from, to) of Data, or 'max' if that is larger.
  double RangeMax(size_t from, size_t to, double max) const;

private:
  void Refresh(size_t slot, double old, double value);
  void Forget(double value);
  void Count(double value);
};
