#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <thread>

#include "app/Main.h"
#include "app/MessageBox.h"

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
  TrayIcon->setVisible(true);
}

void TMainForm::TrayIconClick() {
  TrayIcon->setVisible(false);
  show();
  ProcessAndSleep(10, 5);
  showNormal();
  setWindowState(windowState() & ~Qt::WindowMinimized);
  raise();
  activateWindow();
}
