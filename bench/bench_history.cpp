// The history window on a year of one-minute lines (525,600 lines in 365
// daily files), along the paths a user's actions take: the loader's thread
// reading and parsing the files with its progress reports to the window's
// thread, the window opening the folder until the year is drawn, and
// redrawing the plot at the full year and at one day inside it.
// Goals: the year loads in under 1 s, any redraw takes under 16 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <memory>

#include "app/HistoryPlot.h"
#include "app/HistoryWindow.h"
#include "bench/BenchYear.h"
#include "history/HistoryLoader.h"

namespace {

void LoadStore(THistoryStore &store) {
  store.AddFiles(ReadHistoryFiles(DailyFiles(YearFolder()), nullptr));
}

// The loader's thread reads the year while this thread's event loop takes
// its progress reports; done when the files are in the store.
void BM_LoadYear(benchmark::State &state) {
  YearFolder();
  size_t lines = 0, reports = 0;
  for (auto _ : state) {
    THistoryStore store;
    THistoryLoader loader;
    QEventLoop loop;
    reports = 0;
    loader.OnProgress = [&reports](size_t, size_t) { ++reports; };
    loader.OnLoaded = [&](std::vector<THistoryFile> files) {
      store.AddFiles(std::move(files));
      loop.quit();
    };
    loader.Load(DailyFiles(YearFolder()));
    loop.exec();
    lines = store.Points().size();
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["progress reports"] = static_cast<double>(reports);
}
BENCHMARK(BM_LoadYear)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// A shown window opens the folder (履歴を表示): its progress bar, the
// loader, the year drawn whole, the folder followed from then on.
void OpenYear(THistoryWindow &w) {
  w.OpenFolder(YearFolder());
  while (w.Loading())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_OpenYear(benchmark::State &state) {
  YearFolder();
  size_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<THistoryWindow>();
    w->resize(1200, 700);
    w->show();
    QApplication::processEvents();
    state.ResumeTiming();
    OpenYear(*w);
    lines = w->Store().Points().size();
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_OpenYear)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts of a redraw of the full year that touch every line.
void BM_ThinYear(benchmark::State &state) {
  static THistoryStore store;
  if (store.Empty())
    LoadStore(store);
  for (auto _ : state)
    benchmark::DoNotOptimize(store.Decimate(store.FirstTime(), store.LastTime(), 1100));
}
BENCHMARK(BM_ThinYear)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StatsYear(benchmark::State &state) {
  static THistoryStore store;
  if (store.Empty())
    LoadStore(store);
  for (auto _ : state)
    benchmark::DoNotOptimize(store.Stats(store.FirstTime(), store.LastTime()));
}
BENCHMARK(BM_StatsYear)->Unit(benchmark::kMillisecond)->UseRealTime();

// A shown window of the default size with the year in it; closed by main()
// while the application still exists.
std::unique_ptr<THistoryWindow> OpenWindow;

THistoryWindow &Window() {
  if (!OpenWindow) {
    auto w = std::make_unique<THistoryWindow>();
    w->resize(1200, 700);
    w->show();
    OpenYear(*w);
    QApplication::processEvents();
    OpenWindow = std::move(w);
  }
  return *OpenWindow;
}

// Each redraw shifts the range by a pixel, as a drag does, so the series
// are thinned anew every time.
void Redraws(benchmark::State &state, double t0, double t1) {
  THistoryWindow &w = Window();
  const double pixel = (t1 - t0) / w.Plot->axisRect()->width();
  int i = 0;
  for (auto _ : state) {
    const double shift = (i++ % 2) * pixel;
    w.Plot->xAxis->setRange(t0 + shift, t1 + shift);
    w.Redraw();
  }
  state.counters["points drawn"] = static_cast<double>(w.CpmGraph->data()->size());
}

void BM_DrawYear(benchmark::State &state) {
  const THistoryStore &s = Window().Store();
  Redraws(state, s.FirstTime(), s.LastTime());
}
BENCHMARK(BM_DrawYear)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_DrawYearLog(benchmark::State &state) {
  Window().SetLogScale(true);
  const THistoryStore &s = Window().Store();
  Redraws(state, s.FirstTime(), s.LastTime());
  Window().SetLogScale(false);
}
BENCHMARK(BM_DrawYearLog)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_DrawDay(benchmark::State &state) {
  const double t0 = WallClockSeconds(2025, 7, 1, 0, 0);
  Redraws(state, t0, t0 + 86400.0);
}
BENCHMARK(BM_DrawDay)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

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
