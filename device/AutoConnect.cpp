// Connecting without a click: at start-up (Port/AutoConnect, --headless) and
// again after a line failure (Port/Reconnect).
#include "app/Main.h"
#include "app/MessageBox.h"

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
    ConnectSequence(); // exactly as a click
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
