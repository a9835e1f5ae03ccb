// One processed second against the length of the averaging and view rings:
// the real timer handler on a shown main window (offscreen platform), and
// the count rate and the graph on their own. Rings of 60, 3,600 and 86,400
// samples: a minute, an hour and a day of seconds.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QImage>
#include <cstdlib>

#include "app/IniFile.h"
#include "app/Main.h"
#include "app/MessageBox.h"
#include "measure/DateTime.h"
#include "measure/Graph.h"
#include "measure/Measure.h"

namespace {

TDateTime Clock = 0;
const TDateTime Start = EncodeDateTime(2026, 12, 16, 9, 0, 0, 500);

// Counts of a slow, uneven source, whole numbers as the device gives them.
double CountAt(int64_t i) {
  return double((i * 7 + (i / 13) * 3) % 5);
}

// A ring of n slots filled and wrapped once more by a third, so that its
// oldest sample is not in slot 0.
void Fill(TTickData &ring, uint32_t n, bool asCpm) {
  ring.Reset(n);
  const int64_t total = int64_t(n) + n / 3;
  for (int64_t i = 0; i < total; ++i) {
    const double v = asCpm ? 20.0 + CountAt(i) * 7.5 + (i % 997 == 0 ? 60.0 : 0.0) : CountAt(i);
    ring.Add({Start + double(i) / 86400.0, v});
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
  Fill(MainForm->AverageData, n, false);
  Fill(MainForm->ViewData, n, true);
  Fill(MainForm->SecondData, 60, false);
  MainForm->SaveData.Reset(1);
  MainForm->SaveState = 0;
  MainForm->YStep = 1.0;
  MainForm->LastCount = 1000;
  MainForm->Timer->Tag = 0;
  MainForm->Geiger.Connected = 1;
  MainForm->show();
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents();

  int64_t second = 0;
  uint32_t device = MainForm->LastCount;
  for (auto _ : state) {
    MainForm->Geiger.TickLock.Lock();
    device += uint32_t(CountAt(second));
    MainForm->Geiger.Ticks.push_back(device);
    MainForm->Geiger.TickLock.Unlock();
    Clock = Start + double(++second) / 86400.0;
    MainForm->TimerTimer();
    // The repaints the second asked for, as the message loop does them.
    QCoreApplication::processEvents();
  }
  state.counters["samples"] = double(MainForm->ViewData.Data.size());
  delete MainForm;
  MainForm = nullptr;
  SetClockForTesting({});
  SetMessageBoxHook({});
}
BENCHMARK(BM_TimerSecond)->Arg(60)->Arg(3600)->Arg(86400)->Unit(benchmark::kMicrosecond);

// The count rate of one second: the sample enters the ring, then the rate.
void BM_CountRate(benchmark::State &state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  TTickData ring;
  Fill(ring, n, false);
  int64_t i = 0;
  for (auto _ : state) {
    ring.Add({Start, CountAt(i++)});
    double cpm = CountRate(ring);
    benchmark::DoNotOptimize(cpm);
  }
}
BENCHMARK(BM_CountRate)->Arg(60)->Arg(3600)->Arg(86400)->Unit(benchmark::kMicrosecond);

// The graph of one second: the cpm sample enters the view ring, then the
// image is drawn.
void BM_Graph(benchmark::State &state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  TTickData ring;
  Fill(ring, n, true);
  QImage image(GraphImageWidth, GraphImageHeight, QImage::Format_RGB32);
  const QColor background(240, 240, 240);
  int64_t i = 0;
  for (auto _ : state) {
    ring.Add({Start, 20.0 + CountAt(i++) * 7.5});
    bool drawn = PaintGraph(image, ring, 1.0, background);
    benchmark::DoNotOptimize(drawn);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Graph)->Arg(60)->Arg(3600)->Arg(86400)->Unit(benchmark::kMicrosecond);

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
