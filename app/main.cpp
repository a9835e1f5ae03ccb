// Ostrelle: a desktop monitor for the Morvane Geiger counter.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/Application.h"
#include "app/ConfigForm.h"
#include "app/HistoryWindow.h"
#include "app/Main.h"
#include "app/MessageBox.h"
#include "history/HistoryCommand.h"
#include "monitor/Lifetime.h"
#include "service/Service.h"
#include "service/Signals.h"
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
    } catch (const std::bad_alloc &) {
      std::fputs("ostrelle: std::bad_alloc\n", stderr);
      std::_Exit(1);
    } catch (const std::exception &e) {
      ShowException(e);
    }
    return false;
  }
};

// Whether the window has somewhere to go: on X11 and Wayland systems a
// display named in the environment, or a Qt platform chosen (offscreen,
// -platform). Elsewhere the system always has its own.
bool DisplayNamed(int argc, char **argv) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS) && !defined(Q_OS_ANDROID)
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (!qEnvironmentVariableIsEmpty(name))
      return true;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0)
      return true;
  return false;
#else
  (void)argc;
  (void)argv;
  return true;
#endif
}

// No display for the window: one line that says so and how to run without
// one, with the status of a command line that cannot be carried out. Needs
// an application object for the language.
int SayNoDisplay(const QString &display) {
  UseLanguage(LanguageSettingOrLocale());
  const QString text =
      display.isEmpty()
          ? QCoreApplication::translate("CommandLine",
                                        "ディスプレイがありません (DISPLAY も WAYLAND_DISPLAY "
                                        "も設定されていません)。ウィンドウなしで動かすには "
                                        "--headless を付けてください")
          : QCoreApplication::translate("CommandLine",
                                        "ディスプレイ %1 に接続できません。ウィンドウなしで"
                                        "動かすには --headless を付けてください")
                .arg(display);
  std::fprintf(stderr, "ostrelle: %s\n", text.toUtf8().constData());
  std::fflush(stderr);
  return UsageExitStatus;
}

// Qt's messages while the application object is made: held back, so that a
// display that cannot be reached is said in one line of the program's own
// instead of Qt's lines and its abort.
struct TStartupMessage {
  QtMsgType Type;
  QByteArray Category;
  QString Text;
};
std::vector<TStartupMessage> StartupMessages;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext &context,
                           const QString &message) {
  if (type != QtFatalMsg) {
    StartupMessages.push_back({type, QByteArray(context.category), message});
    return;
  }
  // The platform plugin could not start: the application object being
  // made is there for the language.
  QString display = qEnvironmentVariable("DISPLAY");
  if (display.isEmpty())
    display = qEnvironmentVariable("WAYLAND_DISPLAY");
  std::_Exit(SayNoDisplay(display));
}

void ReplayStartupMessages(QtMessageHandler handler) {
  for (const TStartupMessage &m : StartupMessages) {
    const QMessageLogContext context(nullptr, 0, nullptr, m.Category.constData());
    if (handler)
      handler(m.Type, context, m.Text);
    else
      std::fprintf(stderr, "%s\n", m.Text.toLocal8Bit().constData());
  }
  StartupMessages.clear();
}

#ifndef _WIN32
// --headless: the program without a window takes this process's place, so
// that no window library is loaded where the work is done. Returns only
// when that program is not there.
void RunHeadlessProgram(int argc, char **argv) {
  std::error_code ec;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (self.empty())
    return;
  const std::string program = HeadlessProgramPath(self);
  if (program.empty())
    return;
  std::vector<char *> args{const_cast<char *>(program.c_str()), const_cast<char *>("--program"),
                           const_cast<char *>(self.c_str())};
  for (int i = 1; i < argc; ++i)
    args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(program.c_str(), args.data());
}
#endif
} // namespace

int main(int argc, char *argv[]) {
  // Read before the application object exists: --help and --version must work
  // without a display, and --headless needs none.
  const TCommandLine commandLine = ParseCommandLine(argc, argv);
  // Before anything reads the settings (the language included).
  SetSettingsFileOverride(commandLine.ConfigFile);
  switch (commandLine.Mode) {
  case TRunMode::Help: {
    QCoreApplication core(argc, argv); // for the translation; needs no display
    UseLanguage(LanguageSettingOrLocale());
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  case TRunMode::Version:
    std::printf("%s\n", VersionText().c_str());
    return 0;
  case TRunMode::Error: {
    QCoreApplication core(argc, argv);
    UseLanguage(LanguageSettingOrLocale());
    // Parsed again so that the complaint is in the chosen language too.
    const TCommandLine again = ParseCommandLine(argc, argv);
    std::fprintf(stderr, "ostrelle: %s\n%s\n", again.Error.c_str(), UsageText().c_str());
    return UsageExitStatus;
  }
  case TRunMode::HistoryCommand: {
    // The history for scripts: no window, so no display needed.
    QCoreApplication core(argc, argv);
    UseLanguage(LanguageSettingOrLocale());
    return RunHistoryCommand(commandLine);
  }
  case TRunMode::Headless:
#ifndef _WIN32
    RunHeadlessProgram(argc, argv);
#endif
    // Here, where that program is not installed: the same work in this
    // process, still without a display.
    return RunService(argc, argv, commandLine);
  case TRunMode::Window:
  case TRunMode::History:
    break;
  }
  if (!DisplayNamed(argc, argv)) {
    QCoreApplication core(argc, argv);
    return SayNoDisplay(QString());
  }

  // A display that cannot be reached ends the program the same way, not
  // with Qt's abort.
  QtMessageHandler before = qInstallMessageHandler(StartupMessageHandler);
  TApplication app(argc, argv);
  qInstallMessageHandler(before);
  ReplayStartupMessages(before);
  SetApplicationIdentity();
  // Chosen before any window exists, so every text is created in it.
  UseLanguage(LanguageSetting());
  CloseOnSignals(app, [] {
    // The reader is stopped and the window position and port written back.
    if (MainForm)
      MainForm->close();
    QCoreApplication::quit();
  });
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
    ConfigForm = new TConfigForm(MainForm->Monitor);
    if (!ApplicationTerminated()) {
      MainForm->show();
      // Connected as a click would, once the message loop runs.
      if (MainForm->Monitor.AutoConnect())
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
  // 0 but for a settings file or log folder that another program holds, or
  // that cannot be read.
  return ApplicationExitStatus();
}
