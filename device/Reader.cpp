#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "app/Main.h"
#include "app/MessageBox.h"
#include "device/Serial.h"
#include "publish/Publisher.h"

namespace {
[[noreturn]] void LineFailure(TIdThreadComponent *component, std::atomic<bool> &lineFailed) {
  // A read cut short because the reader was asked to stop is no failure of
  // the line; only a real one may start the reconnect tries.
  if (!component->Terminated())
    lineFailed = true;
  component->Terminate();
  throw std::runtime_error("通信エラー");
}
} // namespace

uint8_t TMainForm::ReceiveByte() {
  const int32_t r = ReadByte(PortNumber);
  if (r == -1)
    LineFailure(IdThreadComponent, LineFailed);
  return static_cast<uint8_t>(r);
}

void TMainForm::ReceiveBlock(uint8_t *buffer, int32_t count) {
  if (ReadBlock(PortNumber, buffer, count) != count)
    LineFailure(IdThreadComponent, LineFailed);
}

int32_t TMainForm::SendByte(uint8_t byte) {
  return WriteByte(PortNumber, byte);
}

int32_t TMainForm::BytesWaiting() {
  return GetBytesWaiting(PortNumber);
}

void TMainForm::RequestChanged() {
  // Wakes WaitForRequest, which sleeps until an event arrives. An event that
  // carries nothing: the request slot itself is the hand-over.
  QCoreApplication::postEvent(this, new QEvent(QEvent::None));
}

void TMainForm::IdThreadComponentBeforeRun() {
  Geiger.TickLock.Lock();
  Geiger.Ticks.clear();
  Geiger.TickLock.Unlock();
  RequestAttempts = 0;
  LineFailed = false;
}

void TMainForm::IdThreadComponentRun() {
  while (!IdThreadComponent->Terminated())
    ReaderPass(Geiger, *this, RequestAttempts);
}

void TMainForm::IdThreadComponentTerminate() {
  Disconnect();
}

void TMainForm::Disconnect() {
  // Never close the port under a running reader: end it first. Its end
  // runs this again through the terminate handler.
  if (IdThreadComponent->Running()) {
    IdThreadComponent->TerminateAndWaitFor();
    return;
  }
  if (ClosePort(PortNumber) == 2) {
    ShowMessageBox(tr("ポートを開放できません"), tr("切断エラー"), TMessageIcon::Error);
    return;
  }
  Timer->stop();
  if (Publisher)
    Publisher->CounterDisconnected();
  // The panels keep the last values, greyed: they are no longer live.
  StatusBar->SetCurrent(false);
  const bool fullyMade = Geiger.Connected == 1;
  const bool lineFailure = LineFailed.load();
  Geiger.Connected = 0;
  // A code left by a failed exchange must not be carried out by the next
  // connection. A wait under way clears the slot itself once it has seen
  // the failure.
  if (!WaitingForRequest)
    Geiger.Request = reqIdle;
  const bool waiting = ReconnectAfterEnd(fullyMade);
  if (waiting && fullyMade && lineFailure)
    CutPeriods(); // nothing of the period is lost while the counter is away
  ConnectionEnded(fullyMade, lineFailure, waiting);
  if (waiting)
    return; // "切断" stays, the next try is waited for
  PortComboBox->setEnabled(true);
  Button->setText(tr("接続"));
  DeviceNameText->setText(QString());
  EndHeadlessRunIfIdle();
}

bool TMainForm::WaitForRequest(const QString &text) {
  WaitingForRequest = true;
  const QDeadlineTimer deadline(RequestDeadlineMs);
  // Wakes the wait below when the deadline passes without any other event.
  QTimer wake;
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  for (;;) {
    int32_t r = Geiger.Request;
    if (r == reqIdle) {
      WaitingForRequest = false;
      return true;
    }
    if (Closing) {
      // The program is ending: stop the reader and let the exit go on, with
      // no box to keep it waiting.
      IdThreadComponent->TerminateAndWaitFor();
      WaitingForRequest = false;
      Geiger.Request = reqIdle;
      return false;
    }
    if (r != reqFailed && deadline.hasExpired()) {
      // Given up, unless the reader has just finished it.
      Geiger.Request.compare_exchange_strong(r, reqFailed);
      continue;
    }
    if (r == reqFailed || IdThreadComponent->Terminated()) {
      IdThreadComponent->TerminateAndWaitFor();
      WaitingForRequest = false;
      Geiger.Request = reqIdle;
      if (!QuietTry)
        ShowMessageBox(text, tr("通信エラー"), TMessageIcon::Error);
      return false;
    }
    // Sleeps until an event arrives: the reader posts one when the slot
    // changes and when it ends, and the timer at the deadline (armed again
    // should it have fired a little early).
    if (!wake.isActive())
      wake.start(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}
