#include "service/Service.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <new>

#include "device/PortList.h"
#include "measure/LogBacklog.h"
#include "monitor/HoldNotice.h"
#include "monitor/Lifetime.h"
#include "monitor/Monitor.h"
#include "monitor/MonitorView.h"
#include "monitor/WriteBack.h"
#include "service/Signals.h"
#include "settings/CommandLine.h"
#include "settings/IniFile.h"
#include "settings/Language.h"
#include "settings/MissingSettings.h"

namespace {

// An error that escapes a handler is said, and the program goes on.
class TServiceApplication : public QCoreApplication {
public:
  using QCoreApplication::QCoreApplication;
  bool notify(QObject *receiver, QEvent *event) override {
    try {
      return QCoreApplication::notify(receiver, event);
    } catch (const std::bad_alloc &) {
      // No memory: the program cannot go on, and a service manager must
      // see that it failed.
      PrintMessageLine(QStringLiteral("std::bad_alloc"), QStringLiteral("Ostrelle"));
      std::_Exit(1);
    } catch (const std::exception &e) {
      PrintMessageLine(QString::fromUtf8(e.what()), QStringLiteral("Ostrelle"));
    }
    return false;
  }
};

// Nobody sees a window: every message is one line on standard error, and
// the end of the monitor's work ends the program.
class TServiceView : public TMonitorView {
public:
  void Notify(const TNotice &notice) override { PrintMessageLine(notice.Text, notice.Caption); }
  void LogHoldChanged(const THoldChange &change) override {
    const THoldNotice notice = DescribeHoldChange(change, Backlog ? Backlog->Waiting() : 0);
    PrintMessageLine(notice.Text, notice.Caption);
  }
  void ConnectionEnded(const TNotice &notice) override {
    PrintMessageLine(notice.Text, notice.Caption);
  }
  void ReconnectTryFailed(const TNotice &notice) override {
    PrintMessageLine(notice.Text, notice.Caption);
  }
  void SettingsMissing() override {
    SayMissingSettings();
    TerminateApplication(1);
  }
  // Without reconnect tries nothing will connect again: a service manager
  // restarts a program that failed (Restart=on-failure), not one that idles.
  void Idle() override { TerminateApplication(1); }
  // The monitor's held lines, counted in the held-lines line.
  const TLogBacklog *Backlog = nullptr;

  static void SayMissingSettings() {
    // No file to read the interface language from: the user's locale says it.
    const TLanguage before = CurrentLanguage();
    UseLanguage(LocaleLanguage());
    PrintMessageLines(MissingSettingsText(), MissingSettingsCaption());
    UseLanguage(before);
  }
};

// Without a window, Qt's remark about the session's runtime folder (a
// service has none) is no news: it stays out of a service's journal.
QtMessageHandler QtDefaultHandler = nullptr;

void ServiceMessageHandler(QtMsgType type, const QMessageLogContext &context,
                           const QString &message) {
  if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
    return;
  if (QtDefaultHandler)
    QtDefaultHandler(type, context, message);
}

} // namespace

std::string HeadlessProgramPath(const std::string &programPath) {
  const QString name = QStringLiteral("ostrelle-headless");
  const QFileInfo beside(QFileInfo(ToQString(programPath)).absolutePath() + QLatin1Char('/') +
                         name);
  if (beside.isFile() && beside.isExecutable())
    return FromQString(beside.absoluteFilePath());
#ifdef OSTRELLE_LIBEXEC_DIR
  const QFileInfo installed(QStringLiteral(OSTRELLE_LIBEXEC_DIR "/") + name);
  if (installed.isFile() && installed.isExecutable())
    return FromQString(installed.absoluteFilePath());
#endif
  return {};
}

int RunService(int argc, char **argv, const TCommandLine &commandLine) {
  (void)commandLine;
  QtDefaultHandler = qInstallMessageHandler(ServiceMessageHandler);
  TServiceApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Ostrelle"));
  UseLanguage(LanguageSetting());

  const std::string path = SettingsFilePath();
  if (!FileExists(path)) {
    TServiceView::SayMissingSettings();
    return 1;
  }
  TServiceView view;
  TMonitor monitor;
  monitor.SetView(&view);
  view.Backlog = &monitor.Backlog();
  CloseOnSignals(app, [&monitor] {
    monitor.Close();
    QCoreApplication::quit();
  });
  // The program owns the file from here; a file it cannot read, or one
  // another program holds, ends it.
  if (!monitor.Open(path))
    return 1;
  std::string port;
  {
    const TIniFile ini(path);
    // A named device is the port, present or not: the machine's ports are
    // listed (a walk over every terminal device it has) only without one.
    port = ini.ReadString("Port", "Device", "");
    if (port.empty()) {
      const TPortChoice choice = ChoosePort(ini);
      // Without a port named, the first one the machine has would be opened
      // and sent the identify byte, whatever it is.
      if (!choice.PositionSaved) {
        PrintMessageLine(QCoreApplication::translate(
                             "TService",
                             "接続するポートが設定されていません: [Port] Device "
                             "にカウンタのデバイス (例 /dev/ttyUSB0) を設定してください"),
                         QCoreApplication::translate("TService", "接続エラー"));
        monitor.Shutdown();
        return 1;
      }
      if (choice.Index >= 0)
        port = choice.Ports[static_cast<size_t>(choice.Index)];
    }
  }
  QTimer::singleShot(0, &monitor, [&monitor, &port] {
    if (port.empty())
      PrintMessageLine(
          QCoreApplication::translate(
              "TService", "接続するポートがありません ([Port] Device を設定してください)"),
          QCoreApplication::translate("TService", "接続エラー"));
    monitor.ConnectAtStart(port);
  });
  if (!ApplicationTerminated())
    QCoreApplication::exec();

  monitor.Close();
  // Back to the file read at start-up; a file removed since is not created
  // again. A service has no window whose place it could keep.
  if (FileExists(path)) {
    try {
      const int index = ChoosePort(TIniFile(path)).Index;
      if (const std::optional<TNotice> failed =
              WriteBackSettings(path, {{"Port", "COM", index + 1}}))
        PrintMessageLine(failed->Text, failed->Caption);
    } catch (const std::exception &e) {
      PrintMessageLine(QString::fromUtf8(e.what()), QStringLiteral("Ostrelle"));
    }
  }
  monitor.Shutdown();
  return ApplicationExitStatus();
}
