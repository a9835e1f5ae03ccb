// The summary and log lines of a logging period, for any samples, counts,
// background, coefficient and line state.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include "LineChecks.h"
#include "measure/Logging.h"
#include "measure/TickData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  TTickData period;
  period.Reset(in.ConsumeIntegralInRange<uint32_t>(1, 64));
  period.StartCount = in.ConsumeIntegral<uint32_t>();
  period.StartTime = PlausibleTime(in.ConsumeFloatingPoint<double>());
  const int samples = in.ConsumeIntegralInRange<int>(0, 100);
  for (int i = 0; i < samples; ++i) {
    const TDateTime t = PlausibleTime(in.ConsumeFloatingPoint<double>());
    // Counts per second: differences of the counter's 32-bit count.
    period.Add({t, static_cast<double>(in.ConsumeIntegral<uint32_t>())});
  }
  const double background = Finite(in.ConsumeFloatingPoint<double>());
  const double coefficient = Finite(in.ConsumeFloatingPoint<double>());
  TSaveState saveState = static_cast<TSaveState>(in.ConsumeIntegralInRange<int>(0, 2));
  const TSaveState stateBefore = saveState;
  const bool omission = in.ConsumeBool();

  CheckLine(MakeSummaryLine(period, background, coefficient), 11);
  const std::string line = MakeLogLine(period, background, coefficient, saveState, omission);
  CheckLine(line, 11);
  // Only the first line of a file turns the short form on; only then is it short.
  FUZZ_CHECK(saveState == ((omission && stateBefore == TSaveState::FullLineNext)
                               ? TSaveState::FullLineWritten
                               : stateBefore));
  FUZZ_CHECK((line[0] == ',') == (omission && stateBefore == TSaveState::FullLineWritten));
  return 0;
}
