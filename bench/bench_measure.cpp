// The work of one processed second, the graph repaint and the summary line.
#include <benchmark/benchmark.h>

#include <QColor>
#include <QImage>

#include "app/Graph.h"
#include "device/Geiger.h"
#include "measure/DateTime.h"
#include "measure/Logging.h"
#include "measure/Measure.h"

namespace {

// A 60-minute averaging window and a 60-minute view, both full.
struct TSecondState {
  TGeiger Geiger;
  TTickData SecondData, AverageData, ViewData;
  uint32_t LastCount = 1000;
  bool FirstFlag = false;
  TDateTime T = EncodeDateTime(2012, 5, 1, 12, 0, 0);

  // SecondData has 60 slots but gets all 3600 samples, so it has been overrun many times, while
  // the other two are filled exactly once. Counts cycle through 0 to 6 and the view values through
  // 30 to 40; every sample carries the same time.
  TSecondState() {
    SecondData.Reset(60);
    AverageData.Reset(3600);
    ViewData.Reset(3600);
    for (int i = 0; i < 3600; ++i) {
      TData s{T, double(i % 7)};
      SecondData.Add(s);
      AverageData.Add(s);
      s.Value = 30 + i % 11;
      ViewData.Add(s);
    }
  }
};

void BM_Second(benchmark::State &state) {
  TSecondState st;
  // Stands in for the counter's running total. It starts at LastCount, so the first iteration
  // queues 1002, 1004 and 1006, a rise of 6 per simulated second.
  uint32_t device = st.LastCount;
  for (auto _ : state) {
    // What the reader thread queued during the second.
    st.Geiger.TickLock.Lock();
    for (int k = 0; k < 3; ++k)
      st.Geiger.Ticks.push_back(device += 2);
    st.Geiger.TickLock.Unlock();

    TDrainResult r = DrainTicks(st.Geiger, st.LastCount, st.FirstFlag);
    TData s{st.T, double(r.Delta)};
    st.SecondData.Add(s);
    st.AverageData.Add(s);
    const double cpm = CountRate(st.AverageData);
    const double dose = DoseRate(cpm, 10.0, 0.0057);
    // The sample is reused with its time kept: the rings above took the raw count, the view ring
    // takes the rate worked out from them.
    s.Value = cpm;
    st.ViewData.Add(s);
    std::string time = TimeToStr(st.T);
    std::string count = CountText(r.Count);
    std::string cpmText = CpmText(cpm);
    std::string doseText = DoseText(dose);
    bool minute = IsMinuteBoundary(st.T);
    // The texts are used nowhere else, so without these calls the compiler could drop the work
    // being timed.
    benchmark::DoNotOptimize(time);
    benchmark::DoNotOptimize(count);
    benchmark::DoNotOptimize(cpmText);
    benchmark::DoNotOptimize(doseText);
    benchmark::DoNotOptimize(minute);
  }
}
BENCHMARK(BM_Second);

void BM_PaintGraph(benchmark::State &state) {
  TSecondState st;
  QImage image(GraphImageWidth, GraphImageHeight, QImage::Format_RGB32);
  const QColor background(240, 240, 240);
  for (auto _ : state) {
    // ViewData is not added to in this loop, so each iteration paints the same full hour.
    bool drawn = PaintGraph(image, st.ViewData, 10.0, background);
    benchmark::DoNotOptimize(drawn);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PaintGraph);

void BM_SummaryLine(benchmark::State &state) {
  TTickData period;
  period.Reset(10);
  period.StartTime = EncodeDateTime(2012, 5, 1, 12, 30);
  period.StartCount = 512;
  // Ten samples for ten slots, stamped 12:31 to 12:40, all with the same value.
  for (int i = 1; i <= 10; ++i)
    period.Add({IncMinute(period.StartTime, i), 34.5});
  for (auto _ : state) {
    std::string line = MakeSummaryLine(period, 0.1, 0.0057);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_SummaryLine);

} // namespace

BENCHMARK_MAIN();
