/*
 * Turns POSIX signals into a callback on the application's thread: the signal handler only writes
 * a byte to a pipe, and a socket notifier wakes the event loop, which reads it and runs the
 * callback.
 */
#include "service/Signals.h"

#include <QCoreApplication>

#ifndef _WIN32
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int SignalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(SignalPipe[1], &byte, 1);
}
} // namespace

void CloseOnSignals(QCoreApplication &app, std::function<void()> handler) {
  if (SignalPipe[0] < 0 && ::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    ::sigaction(sig, &action, nullptr);
  auto *notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [handler] {
    char buffer[16];
    // Empties the pipe, so signals that piled up give one call; the loop ends because the pipe is
    // non-blocking.
    while (::read(SignalPipe[0], buffer, sizeof buffer) > 0) {
    }
    handler();
  });
}
#else
void CloseOnSignals(QCoreApplication &, std::function<void()>) {}
#endif
