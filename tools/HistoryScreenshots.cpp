// ostrelle-history-screenshots: takes the documentation's pictures of the
// history window (a week and a year, with the moving average and its band,
// in Japanese and English) on a generated year of one-minute lines: counts
// drawn at random around a level with a daily swing, a few rain showers
// (radon washed out of the air), one spike and two stretches with the PC
// off. Run by scripts/history-screenshots.sh under the offscreen platform.
//   ostrelle-history-screenshots OUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>

#include "app/HistoryWindow.h"
#include "settings/Language.h"
#include "tests/HistoryFixture.h"

namespace {

constexpr long long Day = 1440;

// The mean count rate of a minute of the year.
double Level(long long minute) {
  const double day = static_cast<double>(minute % Day) / Day;
  const double year = static_cast<double>(minute) / (365.0 * Day);
  double level = 21.0 + 1.2 * std::cos(2 * std::numbers::pi * (day - 0.2)) +
                 0.8 * std::cos(2 * std::numbers::pi * (year - 0.05));
  // Showers: a rise over half an hour, decaying over a few hours.
  for (const long long start : {20 * Day + 600, 95 * Day + 300, 170 * Day + 900, 240 * Day + 1000,
                                361 * Day + 420, 363 * Day + 1200}) {
    const double since = static_cast<double>(minute - start);
    if (since >= 0 && since < 12 * 60)
      level += 9.0 * std::min(1.0, since / 30) * std::exp(-since / 150);
  }
  return level;
}

bool Save(QWidget *window, const QString &path) {
  QApplication::processEvents();
  const bool saved = window->grab().save(path);
  std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
  return saved;
}

} // namespace

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: ostrelle-history-screenshots OUT_FOLDER\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QTemporaryDir folder;
  THistoryFixture fx;
  fx.Folder = QDir(folder.path()).absolutePath().toStdString();
  std::mt19937 random(2026);
  fx.Counts = [&random](long long minute) {
    if (minute == 358 * Day + 800)
      return 75.0; // one minute far above the rest
    return static_cast<double>(std::poisson_distribution<int>(Level(minute))(random));
  };
  fx.Off = [](long long minute) {
    return (minute >= 130 * Day + 600 && minute < 132 * Day + 480) || // two days away
           (minute >= 362 * Day + 800 && minute < 362 * Day + 1245);  // 13:20 to 20:45
  };
  fx.Write(2025, 1, 1, 365);

  bool ok = true;
  for (const auto &[language, suffix] :
       {std::pair{TLanguage::Japanese, ""}, std::pair{TLanguage::English, "-en"}}) {
    UseLanguage(language);
    THistoryWindow w;
    w.resize(1000, 560);
    w.OpenFolder(fx.Folder);
    w.show();
    while (w.Loading())
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QApplication::processEvents();
    w.SetSigmaBand(true);
    w.SetSmoothing(3600);
    w.ShowSpan(THistoryWindow::WeekSpan);
    ok = Save(&w, out.filePath(QStringLiteral("history-week%1.png").arg(suffix))) && ok;
    w.SetSmoothing(86400);
    w.ShowSpan(THistoryWindow::YearSpan);
    ok = Save(&w, out.filePath(QStringLiteral("history-year%1.png").arg(suffix))) && ok;
  }
  return ok ? 0 : 1;
}
