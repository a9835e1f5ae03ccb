// The history window on a year of one-minute lines with what a user turns
// on to read it: the per-column band, the moving average and its counting
// band, and range changes made through the window's own buttons (range,
// figures, series and drawing, as a click does). Goal: any redraw with
// smoothing and bands on under 16 ms of processor time.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "app/HistoryPlot.h"
#include "app/HistoryWindow.h"
#include "bench/BenchYear.h"
#include "history/HistoryLoader.h"

namespace {

// A shown window with the year in it; closed by main() while the
// application still exists.
std::unique_ptr<THistoryWindow> OpenWindow;

THistoryWindow &Window() {
  if (!OpenWindow) {
    auto w = std::make_unique<THistoryWindow>();
    w->resize(1200, 700);
    w->show();
    w->AddLoadedFiles(ReadHistoryFiles(DailyFiles(YearFolder()), nullptr));
    QApplication::processEvents();
    OpenWindow = std::move(w);
  }
  return *OpenWindow;
}

// The moving average's data call alone, over the whole year.
void BM_MovingAverageYear(benchmark::State &state) {
  const THistoryStore &s = Window().Store();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        s.MovingAverage(s.FirstTime(), s.LastTime(), static_cast<double>(state.range(0)), 1100));
}
BENCHMARK(BM_MovingAverageYear)->Arg(600)->Arg(86400)->Unit(benchmark::kMillisecond);

void BM_ColumnsYear(benchmark::State &state) {
  const THistoryStore &s = Window().Store();
  for (auto _ : state)
    benchmark::DoNotOptimize(s.Columns(s.FirstTime(), s.LastTime(), 1100));
}
BENCHMARK(BM_ColumnsYear)->Unit(benchmark::kMillisecond);

// Redraws shifted by a pixel each, as a drag does, with the band, the
// moving average of the given width and its ±2 sigma band on.
void SmoothRedraws(benchmark::State &state, double t0, double t1) {
  THistoryWindow &w = Window();
  w.SetSmoothing(static_cast<double>(state.range(0)));
  w.SetSigmaBand(true);
  const double pixel = (t1 - t0) / w.Plot->axisRect()->width();
  int i = 0;
  for (auto _ : state) {
    const double shift = (i++ % 2) * pixel;
    w.Plot->xAxis->setRange(t0 + shift, t1 + shift);
    w.Redraw();
  }
  w.SetSigmaBand(false);
  w.SetSmoothing(0);
}

void BM_DrawYearSmoothed(benchmark::State &state) {
  const THistoryStore &s = Window().Store();
  SmoothRedraws(state, s.FirstTime(), s.LastTime());
}
BENCHMARK(BM_DrawYearSmoothed)->Arg(3600)->Arg(86400)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_DrawWeekSmoothed(benchmark::State &state) {
  const double t0 = WallClockSeconds(2025, 7, 1, 0, 0);
  SmoothRedraws(state, t0, t0 + 7 * 86400.0);
}
BENCHMARK(BM_DrawWeekSmoothed)->Arg(600)->Arg(3600)->Unit(benchmark::kMillisecond)->MinTime(2);

// A click on 1年 then on 1週間: the window's own path for a range change.
void BM_RangeButtons(benchmark::State &state) {
  THistoryWindow &w = Window();
  w.SetSmoothing(static_cast<double>(state.range(0)));
  w.SetSigmaBand(state.range(0) > 0);
  int i = 0;
  for (auto _ : state)
    (i++ % 2 ? w.WeekButton : w.YearButton)->click();
  w.SetSigmaBand(false);
  w.SetSmoothing(0);
}
BENCHMARK(BM_RangeButtons)->Arg(0)->Arg(3600)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  OpenWindow.reset();
  return 0;
}
