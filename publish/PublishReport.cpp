/*
 * Sends diagnostic lines to a replaceable hook, or to standard error while none is set.
 */
#include "publish/PublishReport.h"

#include <QString>
#include <cstdio>
#include <mutex>

namespace {

// One line at a time, whichever thread says it.
std::mutex ReportLock;
std::function<void(const QString &)> ReportHook;

} // namespace

void PublishReport(const QString &text) {
  if (text.isEmpty())
    return;
  // Held while the hook runs too, so a hook must not call either function here: the mutex is not
  // recursive.
  std::lock_guard<std::mutex> guard(ReportLock);
  if (ReportHook) {
    ReportHook(text);
    return;
  }
  std::fprintf(stderr, "ostrelle: %s\n", text.toLocal8Bit().constData());
  std::fflush(stderr);
}

void SetPublishReportHook(std::function<void(const QString &)> hook) {
  std::lock_guard<std::mutex> guard(ReportLock);
  ReportHook = std::move(hook);
}
