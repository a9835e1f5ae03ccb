// Ostrelle: a desktop monitor for the Morvane Geiger counter.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "app/Application.h"
#include "app/ConfigForm.h"
#include "app/HistoryWindow.h"
#include "app/Main.h"
#include "app/MessageBox.h"
#include "history/HistoryCommand.h"
#include "settings/CommandLine.h"
#include "settings/IniFile.h"
#include "settings/Language.h"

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
// Without a window, Qt's remarks about what the offscreen platform cannot do
// and about the session's runtime folder (a service has none) are no news:
// they stay out of a service's journal. Everything else goes on as before.
QtMessageHandler QtDefaultHandler = nullptr;

void HeadlessMessageHandler(QtMsgType type, const QMessageLogContext &context,
                            const QString &message) {
  if (message.startsWith(QLatin1String("This plugin does not support")) ||
      message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
    return;
  if (QtDefaultHandler)
    QtDefaultHandler(type, context, message);
}

#ifndef _WIN32
int SignalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(SignalPipe[1], &byte, 1);
}

// The end of the session, a kill or Ctrl+C closes the window the normal way:
// the reader is stopped and the window position and port are written back.
void CloseOnSignals(QApplication &app) {
  if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    ::sigaction(sig, &action, nullptr);
  auto *notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    char buffer[16];
    while (::read(SignalPipe[0], buffer, sizeof buffer) > 0) {
    }
    if (MainForm)
      MainForm->close();
    QCoreApplication::quit();
  });
}
#endif
} // namespace

int main(int argc, char *argv[]) {
  // Read before the application object exists: --help and --version must work
  // without a display, and --headless chooses the platform.
  const TCommandLine commandLine = ParseCommandLine(argc, argv);
  // Before anything reads the settings (the language included).
  SetSettingsFileOverride(commandLine.ConfigFile);
  switch (commandLine.Mode) {
  case TRunMode::Help: {
    QCoreApplication core(argc, argv); // for the translation; needs no display
    UseLanguage(LanguageSetting());
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  case TRunMode::Version:
    std::printf("%s\n", VersionText().c_str());
    return 0;
  case TRunMode::Error: {
    QCoreApplication core(argc, argv);
    UseLanguage(LanguageSetting());
    // Parsed again so that the complaint is in the chosen language too.
    const TCommandLine again = ParseCommandLine(argc, argv);
    std::fprintf(stderr, "ostrelle: %s\n%s\n", again.Error.c_str(), UsageText().c_str());
    return UsageExitStatus;
  }
  case TRunMode::HistoryCommand: {
    // The history for scripts: no window, so no display needed.
    QCoreApplication core(argc, argv);
    UseLanguage(LanguageSetting());
    return RunHistoryCommand(commandLine);
  }
  case TRunMode::Headless:
    qputenv("QT_QPA_PLATFORM", "offscreen");
    SetMessageBoxesToStandardError(true);
    QtDefaultHandler = qInstallMessageHandler(HeadlessMessageHandler);
    break;
  case TRunMode::Window:
  case TRunMode::History:
    break;
  }

  const bool headless = commandLine.Mode == TRunMode::Headless;
  TApplication app(argc, argv);
  SetApplicationIdentity();
  // Chosen before any window exists, so every text is created in it.
  UseLanguage(LanguageSetting());
#ifndef _WIN32
  CloseOnSignals(app);
#endif
  if (commandLine.Mode == TRunMode::History) {
    // The history window alone: no counter, and nothing of the main
    // window's settings is written back.
    try {
      THistoryWindow window;
      window.OpenFolders(commandLine.HistoryFolders);
      window.show();
      QApplication::exec();
    } catch (const std::exception &e) {
      ShowException(e);
    }
    return 0;
  }
  try {
    MainForm = new TMainForm;
    MainForm->Headless = headless;
    ConfigForm = new TConfigForm;
    if (!ApplicationTerminated()) {
      if (!headless)
        MainForm->show();
      // Connected as a click would, once the message loop runs.
      if (headless || MainForm->AutoConnect)
        QTimer::singleShot(0, MainForm, [] { RunHandler([] { MainForm->ConnectAtStart(); }); });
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
  // A service manager must see that the program could not run (a missing
  // settings file) or lost its counter with nothing to wait for (no
  // Port/Reconnect); the window's program always ends with 0.
  return headless && ApplicationTerminated() ? 1 : 0;
}
