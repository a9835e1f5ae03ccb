// ostrelle-screenshots: takes the documentation's pictures of the main
// window connected to a counter, the counter's settings dialog and a message
// box, in the language of its settings file (the program's own rules: the
// file beside this executable or in the user's config folder). Run by
// scripts/screenshots.sh against the simulated counter under Xvfb.
//   ostrelle-screenshots PORT OUT_FOLDER SUFFIX
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "app/ConfigForm.h"
#include "app/Main.h"
#include "monitor/Lifetime.h"
#include "settings/Language.h"

namespace {
void Wait(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

bool Save(QWidget *window, const QString &path) {
  window->raise();
  Wait(500);
  QPixmap picture;
  if (QScreen *screen = window->screen())
    picture = screen->grabWindow(window->winId());
  if (picture.isNull())
    picture = window->grab();
  const bool saved = picture.save(path);
  std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
  return saved;
}
} // namespace

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: ostrelle-screenshots PORT OUT_FOLDER SUFFIX\n");
    return 2;
  }
  const QString port = QString::fromLocal8Bit(argv[1]);
  const QDir out(QString::fromLocal8Bit(argv[2]));
  const QString suffix = QString::fromLocal8Bit(argv[3]);
  UseLanguage(LanguageSetting());

  MainForm = new TMainForm;
  ConfigForm = new TConfigForm(MainForm->Monitor);
  if (ApplicationTerminated())
    return 1;
  MainForm->show();
  const int index = MainForm->PortComboBox->findText(port);
  if (index < 0) {
    std::fprintf(stderr, "%s is not in the port list\n", qPrintable(port));
    return 1;
  }
  MainForm->PortComboBox->setCurrentIndex(index);
  MainForm->ButtonClick();
  if (MainForm->Monitor.Counter().Connected != 1)
    return 1;
  Wait(12000); // a few seconds of graph
  bool ok = Save(MainForm, out.filePath("screenshot" + suffix + ".png"));

  ConfigForm->show();
  ok = Save(ConfigForm, out.filePath("settings" + suffix + ".png")) && ok;

  // An average out of range: the dialog's warning, taken while it waits for OK.
  ConfigForm->AvEdit->setText(QStringLiteral("0"));
  QTimer::singleShot(300, [&] {
    if (QWidget *box = QApplication::activeModalWidget()) {
      ok = Save(box, out.filePath("message" + suffix + ".png")) && ok;
      box->close();
    } else {
      ok = false;
    }
  });
  ConfigForm->done(QDialog::Accepted);
  ConfigForm->done(QDialog::Rejected);

  delete ConfigForm;
  ConfigForm = nullptr;
  delete MainForm;
  MainForm = nullptr;
  return ok ? 0 : 1;
}
