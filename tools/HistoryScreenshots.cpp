// ostrelle-history-screenshots: takes the documentation's pictures of the
// history window (a week and a year, with the moving average and its band,
// and a week of two counters, in Japanese and English) on a generated year
// of one-minute lines: counts drawn at random around a level with a daily
// swing, a few rain showers (radon washed out of the air), a spike of 75 cpm
// and one of 9000 (a source held to the tube), and two stretches with the
// PC off; beside it a second counter's last month at a higher level. Run by
// scripts/history-screenshots.sh under the offscreen platform.
//   ostrelle-history-screenshots OUT_FOLDER [CHECK_FOLDER]
// With CHECK_FOLDER it also writes there, for checking what the window
// does rather than for the README: the window and its picture export (at
// the default size) on the year and on two counters, the whole screen with
// the window filling it (run under a display at QT_SCALE_FACTOR=2 to see a
// small screen at 200 %), and status.txt with the status lines and the line
// counts of 1日 and 1週間 as the window gives them.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QScreen>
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

void Wait(THistoryWindow &w) {
  while (w.Loading())
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  QApplication::processEvents();
}

bool Save(QWidget *window, const QString &path) {
  QApplication::processEvents();
  const bool saved = window->grab().save(path);
  std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
  return saved;
}

bool SavePicture(THistoryWindow &w, const QString &path) {
  try {
    w.SavePicture(path.toStdString());
    std::printf("wrote %s\n", qPrintable(path));
    return true;
  } catch (const std::exception &e) {
    std::printf("could not write %s: %s\n", qPrintable(path), e.what());
    return false;
  }
}

} // namespace

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: ostrelle-history-screenshots OUT_FOLDER [CHECK_FOLDER]\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QTemporaryDir folder;
  // Folders named as a user's would be: the series are named by them.
  const QDir top(folder.path());
  if (!top.mkpath("kitchen") || !top.mkpath("garden"))
    return 1;
  THistoryFixture fx;
  fx.Folder = QDir(top.filePath("kitchen")).absolutePath().toStdString();
  std::mt19937 random(2026);
  fx.Counts = [&random](long long minute) {
    if (minute == 358 * Day + 800)
      return 75.0; // one minute far above the rest
    if (minute == 200 * Day + 700)
      return 9000.0; // and one minute of a source held to the tube
    return static_cast<double>(std::poisson_distribution<int>(Level(minute))(random));
  };
  fx.Off = [](long long minute) {
    return (minute >= 130 * Day + 600 && minute < 132 * Day + 480) || // two days away
           (minute >= 362 * Day + 800 && minute < 362 * Day + 1245);  // 13:20 to 20:45
  };
  fx.Write(2025, 1, 1, 365);
  // A second counter in the garden over the last month, higher and without
  // the showers' swing.
  THistoryFixture garden;
  garden.Folder = QDir(top.filePath("garden")).absolutePath().toStdString();
  garden.Counts = [&random](long long minute) {
    const double day = static_cast<double>(minute % Day) / Day;
    return static_cast<double>(std::poisson_distribution<int>(
        33.0 + 2.0 * std::cos(2 * std::numbers::pi * (day - 0.3)))(random));
  };
  garden.Write(2025, 12, 2, 30);

  bool ok = true;
  for (const auto &[language, suffix] :
       {std::pair{TLanguage::Japanese, ""}, std::pair{TLanguage::English, "-en"}}) {
    UseLanguage(language);
    {
      THistoryWindow w;
      w.resize(1000, 560);
      w.OpenFolder(fx.Folder);
      w.show();
      Wait(w);
      w.SetSigmaBand(true);
      w.SetSmoothing(3600);
      w.ShowSpan(THistoryWindow::WeekSpan);
      ok = Save(&w, out.filePath(QStringLiteral("history-week%1.png").arg(suffix))) && ok;
      w.SetSmoothing(86400);
      w.ShowSpan(THistoryWindow::YearSpan);
      ok = Save(&w, out.filePath(QStringLiteral("history-year%1.png").arg(suffix))) && ok;
    }
    THistoryWindow two;
    two.resize(1000, 600);
    two.OpenFolders({fx.Folder, garden.Folder});
    two.show();
    Wait(two);
    two.SetSmoothing(3600);
    two.ShowSpan(THistoryWindow::WeekSpan);
    ok = Save(&two, out.filePath(QStringLiteral("history-two%1.png").arg(suffix))) && ok;
  }
  if (argc < 3)
    return ok ? 0 : 1;

  // What the window gives, for checking it.
  UseLanguage(TLanguage::Japanese);
  const QDir check(QString::fromLocal8Bit(argv[2]));
  QString status;
  THistoryWindow w;
  w.resize(1000, 560);
  w.OpenFolder(fx.Folder);
  w.show();
  Wait(w);
  w.DayButton->click();
  status += QStringLiteral("1日 (%1):\n%2\n\n").arg(w.RangeEdit->text(), w.StatsText());
  w.WeekButton->click();
  status += QStringLiteral("1週間 (%1):\n%2\n\n").arg(w.RangeEdit->text(), w.StatsText());
  w.YearButton->click();
  status +=
      QStringLiteral("1年 (%1), 目盛 %2:\n%3\n\n")
          .arg(w.RangeEdit->text(), w.LogScale() ? "対数 (自動)" : "線形 (自動)", w.StatsText());
  ok = Save(&w, check.filePath("window-year.png")) && ok;
  ok = SavePicture(w, check.filePath("picture-year.png")) && ok;

  THistoryWindow two;
  two.resize(1000, 600);
  two.OpenFolders({fx.Folder, garden.Folder});
  two.show();
  Wait(two);
  two.SetSmoothing(3600);
  two.WeekButton->click();
  status +=
      QStringLiteral("2系列, 1週間 (%1):\n%2\n\n").arg(two.RangeEdit->text(), two.StatsText());
  two.DayButton->click();
  status += QStringLiteral("2系列, 1日 (%1):\n%2\n").arg(two.RangeEdit->text(), two.StatsText());
  two.WeekButton->click();
  ok = Save(&two, check.filePath("window-two.png")) && ok;
  ok = SavePicture(two, check.filePath("picture-two.png")) && ok;

  // The window filling the screen's room, and the screen as it shows it.
  two.setGeometry(two.screen()->availableGeometry());
  QApplication::processEvents();
  const QPixmap screen = two.screen()->grabWindow(0);
  const bool grabbed = !screen.isNull() && screen.save(check.filePath("screen.png"));
  std::printf("%s %s (%dx%d of the window's pixels at %g device pixels each)\n",
              grabbed ? "wrote" : "could not write", qPrintable(check.filePath("screen.png")),
              two.width(), two.height(), two.devicePixelRatioF());
  QFile text(check.filePath("status.txt"));
  if (text.open(QIODevice::WriteOnly | QIODevice::Truncate))
    text.write(status.toUtf8());
  std::printf("wrote %s\n", qPrintable(check.filePath("status.txt")));
  return ok ? 0 : 1;
}
