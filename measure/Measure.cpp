#include "measure/Measure.h"

#include "measure/DateTime.h"

#include <algorithm>

int NextTimerInterval(TDateTime now) {
  return 1000 - MilliSecondOf(now);
}

namespace {

// Removes the front value under the lock; false when the queue was empty.
bool TakeFront(TGeiger &geiger, uint32_t &value) {
  geiger.TickLock.Lock();
  bool taken = !geiger.Ticks.empty();
  if (taken) {
    value = geiger.Ticks.front();
    geiger.Ticks.pop_front();
  }
  geiger.TickLock.Unlock();
  return taken;
}

} // namespace

TDrainResult DrainTicks(TGeiger &geiger, uint32_t &lastCount, bool &awaitingBaseline) {
  TDrainResult result;
  uint32_t value = 0;
  if (!TakeFront(geiger, value)) {
    result.Count = lastCount;
    result.Delta = 0;
    return result;
  }
  if (awaitingBaseline) {
    lastCount = value; // the baseline: no counts before it are known
    awaitingBaseline = false;
  } else if (lastCount > value && lastCount < WrapThreshold) {
    result.Backwards = true;
    result.Count = lastCount;
    return result;
  }
  uint32_t v = value;
  uint32_t next = 0;
  while (TakeFront(geiger, next))
    v = next;
  result.Count = v;
  result.Delta = v - lastCount; // unsigned: a wrap of the counter still gives the difference
  lastCount = v;
  return result;
}

bool CounterContinues(const TLineCut &cut, const TGeiger &geiger, uint32_t firstCount) {
  if (!cut.Pending || geiger.DeviceType != cut.DeviceType || geiger.Revision != cut.Revision)
    return false;
  return !(cut.LastCount > firstCount && cut.LastCount < WrapThreshold);
}

double CountRate(const TTickData &averageData) {
  const size_t k = averageData.Data.size();
  if (k == 0)
    return 0.0;
  const double kd = static_cast<double>(k);
  // Damped start: the divisor meets K at 20 samples.
  const double divisor = k >= 20 ? kd : 15.0 + 0.25 * kd;
  return averageData.Sum() / divisor * 60.0;
}

double DoseRate(double cpm, double background, double coefficient) {
  double x = cpm - background;
  if (x < 0)
    x = 0;
  return coefficient * x;
}

std::string CountText(uint32_t count) {
  return std::to_string(count);
}

std::string CpmText(double cpm) {
  return FormatFloat("0 cpm", cpm);
}

std::string DoseText(double dose) {
  return FormatFloat("0.000 uSv/h", dose);
}

bool IsMinuteBoundary(TDateTime t) {
  return SecondsOfDay(t) % 60 == 0;
}

bool IsPeriodEnd(TDateTime t, uint32_t minutes) {
  // A period of 0 minutes has no end; it counts as one minute. In 64 bits a
  // period longer than a day simply ends only at midnight.
  const int64_t period = static_cast<int64_t>(minutes == 0 ? 1u : minutes) * 60;
  return static_cast<int64_t>(SecondsOfDay(t)) % period == 0;
}

// The size to Reset a ring to from a minutes setting: 0 keeps the size of
// the last connect, but at the first connect (no size yet), and for a
// negative value, the ring would have no usable slots, so it gets 1 minute.
// A product too large for the ring's counter is clamped, not wrapped.
uint32_t RingSize(int32_t minutes, uint32_t perMinute, uint32_t current) {
  if (minutes == 0 && current != 0)
    return 0;
  const int64_t n = static_cast<int64_t>(std::max<int32_t>(minutes, 1)) * perMinute;
  return static_cast<uint32_t>(std::min<int64_t>(n, INT32_MAX));
}

void AddKeepingCounts(TTickData &ring, const TData &sample) {
  // Samples of the current period are those after its start (the sample of
  // the boundary that started it belongs to the one before).
  if (ring.Size != 0 && ring.Data.size() >= ring.Size &&
      ring.Data[ring.Index].Time > ring.StartTime) {
    ring.AddToLatest(sample);
    return;
  }
  ring.Add(sample);
}

void ClockSetBack(TDateTime t, TTickData &period) {
  double counts = 0;
  bool any = false;
  for (const TData &d : period.Data) {
    if (d.Time > period.StartTime) {
      counts += d.Value;
      any = true;
    }
  }
  // Minutes of earlier periods are dropped too: their times now lie ahead.
  // The seconds since the start no longer tell the period's length.
  period.Clear();
  period.FromConnect = false;
  if (period.StartTime > t)
    period.StartTime = t;
  // Half a second after t: after the period's start, before any boundary
  // still to come.
  if (any)
    period.Add({t + 0.5 / 86400, counts});
}
