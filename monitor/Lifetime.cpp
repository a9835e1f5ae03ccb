#include "monitor/Lifetime.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {
bool TerminateRequested = false;
} // namespace

void TerminateApplication() {
  TerminateRequested = true;
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool ApplicationTerminated() {
  return TerminateRequested;
}
