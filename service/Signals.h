// The end of the session, a kill or Ctrl+C ends the program the normal way
// (POSIX; nothing on Windows): the handler runs on the application's thread.
#pragma once

#include <functional>

class QCoreApplication;

void CloseOnSignals(QCoreApplication &app, std::function<void()> handler);
