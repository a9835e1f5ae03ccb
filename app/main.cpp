// Ostrelle: a desktop monitor for the Morvane Geiger counter.
#include <QApplication>

#include "app/AppIcon.h"
#include "app/Main.h"
#include "app/MessageBox.h"
#include "config/Config.h"

namespace {
// Errors that escape an event handler are shown and the program goes on.
class TApplication : public QApplication {
public:
  using QApplication::QApplication;
  bool notify(QObject *receiver, QEvent *event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
      ShowException(e);
    }
    return false;
  }
};
} // namespace

int main(int argc, char *argv[]) {
  TApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Ostrelle"));
  QApplication::setApplicationDisplayName(QStringLiteral("Ostrelle"));
  QApplication::setWindowIcon(AppIcon());
  try {
    MainForm = new TMainForm;
    ConfigForm = new TConfigForm;
    if (!ApplicationTerminated()) {
      MainForm->show();
      QApplication::exec();
    }
  } catch (const std::exception &e) {
    ShowException(e);
  } catch (...) {
    ShowException(std::runtime_error(""));
  }
  delete ConfigForm;
  ConfigForm = nullptr;
  delete MainForm;
  MainForm = nullptr;
  return 0;
}
