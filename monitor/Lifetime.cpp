/*
 * Records the request to end at once, while the quit itself waits for the message loop.
 */
#include "monitor/Lifetime.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {
bool TerminateRequested = false;
int ExitStatus = 0;
} // namespace

void TerminateApplication(int status) {
  TerminateRequested = true;
  ExitStatus = status;
  // Queued, because quit has no effect before the loop runs.
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool ApplicationTerminated() {
  return TerminateRequested;
}

int ApplicationExitStatus() {
  return ExitStatus;
}
