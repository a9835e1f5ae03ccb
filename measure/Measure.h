// The pieces of the per-second processing: the timer's re-arm interval, the
// drain of the tick queue, count rate, dose rate and the status bar texts.
#pragma once

#include <cstdint>
#include <string>

#include "device/Geiger.h"
#include "measure/TickData.h"

// Counts below this that are followed by a smaller one mean the counter ran
// backwards; at or above it a smaller count is a wrap through 4294967295.
constexpr uint32_t WrapThreshold = 0xFFFFFF00u;

// Milliseconds until just after the next whole second (1 to 1000).
int NextTimerInterval(TDateTime now);

struct TDrainResult {
  bool Backwards = false; // the counter went backwards; nothing else changed
  uint32_t Count = 0;     // v: the device's running count now
  uint32_t Delta = 0;     // d: counts of this second
};

// Takes every queued running count (each under its own lock). While
// awaitingBaseline (no count seen yet) the first value becomes the baseline,
// and the flag is cleared.
TDrainResult DrainTicks(TGeiger &geiger, uint32_t &lastCount, bool &awaitingBaseline);

// A connection that ended on a line failure with a reconnect to follow: the
// counter it had and the last count received from it.
struct TLineCut {
  bool Pending = false; // until the reconnect's first count
  uint8_t DeviceType = 0;
  uint8_t Revision = 0;
  uint32_t LastCount = 0;
};

// The reconnected counter goes on with the cut one's count: the same model
// and revision, and its first count not below the last one (a wrap through
// 4294967295 is no step back, as in DrainTicks).
bool CounterContinues(const TLineCut &cut, const TGeiger &geiger, uint32_t firstCount);

// cpm over the averaging ring, damped below 20 samples.
double CountRate(const TTickData &averageData);
// uSv/h: coefficient x (cpm - background), never below 0.
double DoseRate(double cpm, double background, double coefficient);

std::string CountText(uint32_t count); // "%lu"
std::string CpmText(double cpm);       // "0 cpm"
std::string DoseText(double dose);     // "0.000 uSv/h"

bool IsMinuteBoundary(TDateTime t);
// The period of 'minutes' minutes, counted from midnight, ends at t.
bool IsPeriodEnd(TDateTime t, uint32_t minutes);

// The size to Reset a ring to from a minutes setting with perMinute slots a
// minute, given the ring's current Size (0 keeps it; see Measure.cpp).
uint32_t RingSize(int32_t minutes, uint32_t perMinute, uint32_t current);

// Rings that gather counts for a period (the seconds of a minute, the
// minutes of a logging or schedule period) never lose one of the current
// period: a sample that would replace one of the current period (there are
// more boundaries in the period than slots, because the clock was set back)
// is added into the latest sample instead. Otherwise the same as Add.
void AddKeepingCounts(TTickData &ring, const TData &sample);
// The clock was set back to t. A period that started after t now starts at
// t, so that no line ends before it starts, and the minutes it has so far
// become one sample, so that the minute boundaries it passes again cannot
// push them out of the ring.
void ClockSetBack(TDateTime t, TTickData &period);
