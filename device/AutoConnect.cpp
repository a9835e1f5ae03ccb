// Connecting without a click: at start-up (Port/AutoConnect, --headless) and
// again after a line failure (Port/Reconnect).
#include <cstdio>

#include "app/Main.h"
#include "app/MessageBox.h"
#include "device/Serial.h"

namespace {
// Marks a connect sequence as a try for as long as it runs.
class TQuietTry {
public:
  explicit TQuietTry(bool &flag) : Flag(flag), Before(flag) { Flag = true; }
  ~TQuietTry() { Flag = Before; }
  TQuietTry(const TQuietTry &) = delete;
  TQuietTry &operator=(const TQuietTry &) = delete;

private:
  bool &Flag;
  bool Before;
};
} // namespace

void TMainForm::ConnectMessage(const QString &text, const QString &caption) {
  if (!QuietTry)
    ShowMessageBox(text, caption, TMessageIcon::Error);
}

void TMainForm::ConnectAtStart() {
  if (Button->text() != tr("接続") || ApplicationTerminated())
    return;
  // Without a port there is nothing to wait for: only the hint, as a click.
  if (!Reconnector.Enabled() || PortComboBox->currentText().isEmpty()) {
    if (Headless && PortComboBox->currentText().isEmpty())
      ShowMessageBox(tr("接続するポートがありません ([Port] Device を設定してください)"),
                     tr("接続エラー"), TMessageIcon::Error);
    ConnectSequence(); // exactly as a click
    // A connect that failed before the reader started ends a run without
    // a window here; later failures end it through Disconnect.
    if (Button->text() == tr("接続"))
      EndHeadlessRunIfIdle();
    return;
  }
  // With reconnecting on, a counter that is not there yet is waited for.
  TryConnectQuietly();
}

void TMainForm::ReconnectTimerTimer() {
  if (!Reconnector.Waiting())
    return;
  TryConnectQuietly();
}

// One try of the whole connect sequence, without message boxes.
void TMainForm::TryConnectQuietly() {
  Reconnector.BeginTry();
  TQuietTry quiet(QuietTry);
  ConnectSequence();
  if (Geiger.Connected == 1)
    Reconnector.Connected();
}

bool TMainForm::StopReconnectTries() {
  if (!Reconnector.Active())
    return false;
  const bool trying = Reconnector.Trying();
  Reconnector.Stop();
  ReconnectTimer->stop();
  if (trying && IdThreadComponent->Running()) {
    // The try's wait sees the end of the reader; its end runs Disconnect,
    // which finds the tries stopped and shows "接続".
    IdThreadComponent->Terminate();
    return true;
  }
  PortComboBox->setEnabled(true);
  Button->setText(tr("接続"));
  DeviceNameText->setText(QString());
  return true;
}

void TMainForm::ConnectionEnded(bool fullyMade, bool lineFailure, bool waiting) {
  // The window shows it (greyed values, "接続" or 再接続待ち); a service's
  // journal gets one line. The program's own end is no news.
  if (!Headless || !fullyMade || Closing || DestroyDone || ApplicationTerminated())
    return;
  QString reason = EndReason;
  if (reason.isEmpty())
    reason = lineFailure ? tr("カウンタが応答しないか、回線が切れました") : tr("切断しました");
  QString text =
      tr("%1 との接続が切れました: %2").arg(QString::fromStdString(PortName(PortNumber)), reason);
  if (waiting)
    text += QLatin1Char(' ') + tr("%n 秒ごとに再接続を試みます", nullptr, Reconnector.Seconds);
  std::fprintf(stderr, "%s\n", MessageLine(text, tr("接続終了")).c_str());
  std::fflush(stderr);
}

void TMainForm::EndHeadlessRunIfIdle() {
  // Without reconnect tries nothing will connect again: a service manager
  // restarts a program that failed (Restart=on-failure), not one that idles.
  if (!Headless || Closing || DestroyDone || ApplicationTerminated() || Reconnector.Active())
    return;
  TerminateApplication();
}

bool TMainForm::ReconnectAfterEnd(bool fullyMade) {
  const bool lineFailure = LineFailed.exchange(false);
  if (DestroyDone || ApplicationTerminated()) {
    Reconnector.Stop();
    return false;
  }
  if (!Reconnector.Ended(lineFailure, fullyMade))
    return false;
  PortComboBox->setEnabled(false);
  Button->setText(tr("切断"));
  DeviceNameText->setText(tr("再接続待ち"));
  ReconnectTimer->start(Reconnector.IntervalMs());
  return true;
}
