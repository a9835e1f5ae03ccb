// Processor time of the running program at one tick a second with a day's
// averaging and view rings, full from the start: the main window shown (on
// whatever platform Qt is given), connected through the serial layer to a
// counter on the given device path (ostrelle-sim --link PATH).
//
//   cpu_day PATH [SECONDS]
//
// The rings are filled the way a day of seconds would have left them, then
// the message loop runs for a warm-up minute and SECONDS more (300 by
// default); the user and system time of the process over those SECONDS is
// printed.
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

#include "app/Main.h"
#include "app/MessageBox.h"
#include "settings/IniFile.h"

namespace {

double ProcessSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: cpu_day PATH [SECONDS]\n");
    return 2;
  }
  const QByteArray link = argv[1];
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 300;
  QApplication app(argc, argv);
  const QString ini = QString::fromStdString(SettingsFilePath());
  {
    QFile f(ini);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      return 1;
    f.write("[Port]\nExtra=" + link +
            "\n[Graph]\nAverageMinute=1440\nViewMinute=1440\nYStep=1\n[Logging]\nSave=0\n");
  }
  SetMessageBoxHook([](const QString &text, const QString &, TMessageIcon) {
    std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
  });
  MainForm = new TMainForm;
  MainForm->show();
  MainForm->PortComboBox->setCurrentIndex(MainForm->PortComboBox->findText(QString(link)));
  MainForm->ButtonClick();
  if (!MainForm->Monitor.TimerActive()) {
    std::fprintf(stderr, "not connected\n");
    return 1;
  }
  // A day of seconds at about 30 cpm, as the rings would hold it.
  uint64_t state = 1;
  double sum = 0;
  std::vector<double> window(86400, 0.0);
  for (int i = 0; i < 86400; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double count = (state >> 33) % 3 == 0 ? 1.0 : 0.0;
    sum += count - window[size_t(i)];
    window[size_t(i)] = count;
    const double k = i + 1;
    const TDateTime t = Now() - (86400 - i) / 86400.0;
    MainForm->Monitor.Measurement().AverageData.Add({t, count});
    MainForm->Monitor.Measurement().ViewData.Add({t, sum / (k >= 20 ? k : 15 + 0.25 * k) * 60});
  }

  double start = 0;
  QTimer::singleShot(60 * 1000, [&] { start = ProcessSeconds(); });
  QTimer::singleShot((60 + seconds) * 1000, [&] {
    const double used = ProcessSeconds() - start;
    std::printf("rings %zu/%zu samples; %d s: %.3f s of processor time (%.3f %%)\n",
                MainForm->Monitor.Measurement().AverageData.Data.size(),
                MainForm->Monitor.Measurement().ViewData.Data.size(), seconds, used,
                100.0 * used / seconds);
    std::fflush(stdout);
    app.quit();
  });
  app.exec();
  delete MainForm;
  QFile::remove(ini);
  return 0;
}
