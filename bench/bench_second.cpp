// One processed second against the length of the averaging and view rings:
// the real timer handler on a shown main window (offscreen platform), and
// the count rate and the graph on their own. Rings of 60, 3,600 and 86,400
// samples: a minute, an hour and a day of seconds.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "app/Graph.h"
#include "app/Main.h"
#include "app/MessageBox.h"
#include "measure/DateTime.h"
#include "measure/Measure.h"
#include "settings/IniFile.h"

namespace {

TDateTime Clock = 0;
const TDateTime Start = EncodeDateTime(2026, 12, 16, 9, 0, 0, 500);

// Counts of a source of about 2 counts a second (0 to 4, a fixed pseudo-
// random sequence) with a slow hourly swell, and the cpm the per-second
// processing makes of them over an averaging window of n seconds: what the
// rings of a program that ran that long hold.
struct TSource {
  explicit TSource(uint32_t n) : Window(n, 0.0) {}
  uint64_t State = 12345;
  int64_t Second = 0;
  std::vector<double> Window;
  double Sum = 0;

  double NextCount() {
    State = State * 6364136223846793005ull + 1442695040888963407ull;
    const int swell = (Second / 1800) % 3 == 2 ? 1 : 0;
    return double((State >> 33) % 5 + swell);
  }
  // The next second: its count, and the cpm once it joined the window.
  std::pair<double, double> Next() {
    const double count = NextCount();
    const size_t slot = size_t(Second % int64_t(Window.size()));
    Sum += count - Window[slot];
    Window[slot] = count;
    ++Second;
    const double k = double(std::min<int64_t>(Second, int64_t(Window.size())));
    return {count, Sum / (k >= 20 ? k : 15.0 + 0.25 * k) * 60.0};
  }
};

// Fills both rings of n slots and wraps them once more by a third, so that
// their oldest sample is not in slot 0.
void Fill(TSource &source, TTickData &counts, TTickData &view, uint32_t n) {
  counts.Reset(n);
  view.Reset(n);
  const int64_t total = int64_t(n) + n / 3;
  for (int64_t i = 0; i < total; ++i) {
    const auto [count, cpm] = source.Next();
    const TDateTime t = Start + double(i) / 86400.0;
    counts.Add({t, count});
    view.Add({t, cpm});
  }
}

// The settings file the main window reads when it is created.
struct TBenchSettings {
  QString Path = QString::fromStdString(SettingsFilePath());
  TBenchSettings() {
    QFile f(Path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      f.write("[Window]\nTop=100\nLeft=100\n");
  }
  ~TBenchSettings() { QFile::remove(Path); }
};

void BM_TimerSecond(benchmark::State &state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  TBenchSettings settings;
  SetMessageBoxHook([](const QString &, const QString &, TMessageIcon) {});
  SetClockForTesting([] { return Clock; });
  MainForm = new TMainForm;
  // What a connect leaves behind, with rings already full.
  TSource source(n);
  Fill(source, MainForm->Monitor.Measurement().AverageData,
       MainForm->Monitor.Measurement().ViewData, n);
  TSource minute(60);
  TTickData unused;
  Fill(minute, MainForm->Monitor.Measurement().SecondData, unused, 60);
  MainForm->Monitor.Measurement().SaveData.Reset(1);
  MainForm->Monitor.Measurement().SaveState = TSaveState::Off;
  MainForm->Monitor.Measurement().YStep = 1.0;
  MainForm->Monitor.Measurement().LastCount = 1000;
  MainForm->Monitor.Measurement().AwaitingBaseline = false;
  MainForm->Monitor.Counter().Connected = 1;
  MainForm->show();
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents();

  int64_t second = 0;
  uint32_t device = MainForm->Monitor.Measurement().LastCount;
  for (auto _ : state) {
    MainForm->Monitor.Counter().TickLock.Lock();
    device += uint32_t(source.NextCount());
    MainForm->Monitor.Counter().Ticks.push_back(device);
    MainForm->Monitor.Counter().TickLock.Unlock();
    Clock = Start + double(++second) / 86400.0;
    MainForm->Monitor.TimerTimer();
    // The repaints the second asked for, as the message loop does them.
    QCoreApplication::processEvents();
  }
  state.counters["samples"] = double(MainForm->Monitor.Measurement().ViewData.Data.size());
  delete MainForm;
  MainForm = nullptr;
  SetClockForTesting({});
  SetMessageBoxHook({});
}
BENCHMARK(BM_TimerSecond)->Arg(60)->Arg(3600)->Arg(86400)->Unit(benchmark::kMicrosecond);

// The count rate of one second: the sample enters the ring, then the rate.
void BM_CountRate(benchmark::State &state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  TSource source(n);
  TTickData ring, view;
  Fill(source, ring, view, n);
  for (auto _ : state) {
    ring.Add({Start, source.Next().first});
    double cpm = CountRate(ring);
    benchmark::DoNotOptimize(cpm);
  }
}
BENCHMARK(BM_CountRate)->Arg(60)->Arg(3600)->Arg(86400)->Unit(benchmark::kMicrosecond);

// The graph of one second: the cpm sample enters the view ring, then the
// image is drawn.
void BM_Graph(benchmark::State &state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  TSource source(n);
  TTickData counts, ring;
  Fill(source, counts, ring, n);
  QImage image(GraphImageWidth, GraphImageHeight, QImage::Format_RGB32);
  const QColor background(240, 240, 240);
  TGraphPainter painter;
  for (auto _ : state) {
    ring.Add({Start, source.Next().second});
    bool drawn = painter.Paint(image, ring, 1.0, background);
    benchmark::DoNotOptimize(drawn);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Graph)->Arg(60)->Arg(3600)->Arg(86400)->Unit(benchmark::kMicrosecond);

// The same with the sample-by-sample painter the fast one is checked against.
void BM_GraphReference(benchmark::State &state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  TSource source(n);
  TTickData counts, ring;
  Fill(source, counts, ring, n);
  QImage image(GraphImageWidth, GraphImageHeight, QImage::Format_RGB32);
  const QColor background(240, 240, 240);
  for (auto _ : state) {
    ring.Add({Start, source.Next().second});
    bool drawn = PaintGraph(image, ring, 1.0, background);
    benchmark::DoNotOptimize(drawn);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GraphReference)->Arg(60)->Arg(3600)->Arg(86400)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
