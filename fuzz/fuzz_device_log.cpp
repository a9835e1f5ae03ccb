// The lines made from the counter's own log block, for any block, revision,
// settings bytes and the settings file's background and coefficient.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>

#include "LineChecks.h"
#include "config/LogDownload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::array<uint8_t, 128> block{};
  in.ConsumeData(block.data(), block.size());
  const uint8_t revision = in.ConsumeIntegral<uint8_t>();
  const uint8_t averageTime = in.ConsumeIntegral<uint8_t>();
  const uint16_t alarm1 = in.ConsumeIntegral<uint16_t>();
  const uint16_t alarm2 = in.ConsumeIntegral<uint16_t>();
  const double background = Finite(in.ConsumeFloatingPoint<double>());
  const double coefficient = Finite(in.ConsumeFloatingPoint<double>());
  const bool omission = in.ConsumeBool();
  const TDateTime now = PlausibleTime(in.ConsumeFloatingPoint<double>());

  const auto lines = MakeDeviceLogLines(block, revision, averageTime, alarm1, alarm2, background,
                                        coefficient, omission, now);
  const TLogLayout layout = DeviceLogLayout(revision);
  FUZZ_CHECK(layout.FirstRecord + 2 * layout.Capacity <= 128);
  FUZZ_CHECK(lines.size() == static_cast<size_t>(DeviceLogRecordCount(block, revision)));
  FUZZ_CHECK(lines.size() <= static_cast<size_t>(layout.Capacity));
  for (size_t i = 0; i < lines.size(); ++i) {
    CheckLine(lines[i], 9);
    // The first line always carries the date; without omission every line does.
    const bool dated = lines[i][0] != ',';
    FUZZ_CHECK(dated || (omission && i > 0));
  }
  return 0;
}
