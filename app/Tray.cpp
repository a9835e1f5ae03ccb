#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <thread>

#include "app/Main.h"
#include "app/MessageBox.h"
#include "measure/DateTime.h"
#include "measure/Measure.h"

namespace {
void ProcessAndSleep(int times, int ms) {
  for (int i = 0; i < times; ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}
} // namespace

bool TMainForm::InTray() const {
  return TrayIcon->isVisible();
}

void TMainForm::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
      !InTray() && TrayAvailable) {
    // Hide once the minimise has been handled, not inside it.
    QTimer::singleShot(0, this, [this] { RunHandler([this] { ApplicationEventsMinimize(); }); });
  }
}

void TMainForm::ApplicationEventsMinimize() {
  // Without a tray the window stays minimised normally, so it can never be lost.
  if (!TrayAvailable || InTray())
    return;
  if (!(windowState() & Qt::WindowMinimized))
    showMinimized();
  ProcessAndSleep(10, 20);
  hide();
  SetTrayToolTip(); // current from the start
  TrayIcon->setVisible(true);
}

void TMainForm::TrayIconClick() {
  TrayIcon->setVisible(false);
  TrayTipTimer.stop(); // nobody sees the tooltip
  show();
  ProcessAndSleep(10, 5);
  showNormal();
  setWindowState(windowState() & ~Qt::WindowMinimized);
  raise();
  activateWindow();
}

QString TMainForm::TrayToolTip() const {
  const QString port = QString::fromStdString(Monitor.Port());
  QString state;
  switch (Monitor.State()) {
  case TMonitor::TState::Disconnected:
    state = tr("接続していません");
    break;
  case TMonitor::TState::Connecting:
    state = Monitor.Reconnecting() ? tr("再接続待ち") : tr("%1 に接続中").arg(port);
    break;
  case TMonitor::TState::Connected:
    state = tr("%1 (%2) に接続しています").arg(Monitor.DeviceName(), port);
    break;
  case TMonitor::TState::Waiting:
    state = tr("再接続待ち");
    break;
  }
  QString tip = QStringLiteral("Ostrelle\n") + state;
  // The values only while they are live.
  if (ValuesKnown && Monitor.State() == TMonitor::TState::Connected)
    tip += QLatin1Char('\n') + QString::fromStdString(CpmText(LastValues.Cpm)) +
           QStringLiteral("  ") + QString::fromStdString(FormatFloat("0.000", LastValues.Dose)) +
           QStringLiteral(" \u00b5Sv/h");
  return tip;
}

void TMainForm::SetTrayToolTip() {
  TrayTipTimer.stop();
  TrayTipSet.start();
  TrayIcon->setToolTip(TrayToolTip());
}

void TMainForm::TrayToolTipChanged() {
  // Nothing to do while the icon is hidden: it is set when shown.
  if (!InTray() || TrayTipTimer.isActive())
    return;
  // At most once a second: a change sooner waits for the second to pass.
  const qint64 since = TrayTipSet.isValid() ? TrayTipSet.elapsed() : 1000;
  if (since >= 1000)
    SetTrayToolTip();
  else
    TrayTipTimer.start(static_cast<int>(1000 - since));
}
