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
  TDataList Data;          // at most Size samples
  uint32_t Index = 0;      // slot the next sample goes to

  // Samples reserved at most by Reset: a week of seconds.
  static constexpr uint32_t MaxReserved = 7 * 86400;

  // n != 0 sets Size; empties the ring and reserves room for Size samples
  // (up to MaxReserved). Throws std::bad_alloc when that room cannot be had.
  void Reset(uint32_t n);
  void Add(const TData &sample);
  double Sum() const;
  double Average() const;
  TData Latest() const; // the sample written last; a zero sample when empty
  double Min() const;   // never above 100000.0, the empty result
  double Max() const;   // never below -1.0, the empty result
};
