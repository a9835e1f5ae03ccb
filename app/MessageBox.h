// Modal message boxes owned by the main window. One function shows them all,
// so tests can record them instead of blocking.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "monitor/Notice.h"

void ShowMessageBox(const QString &text, const QString &caption, TMessageIcon icon);

// Tests: every box goes to the hook instead of the screen. Empty: the screen.
using TMessageHook =
    std::function<void(const QString &text, const QString &caption, TMessageIcon icon)>;
void SetMessageBoxHook(TMessageHook hook);

// The application's standard error display: shows an error that escaped an
// event handler and lets the program go on.
void ShowException(const std::exception &e);

// Runs an event handler under the standard error display.
template <class F> void RunHandler(F &&handler) {
  try {
    handler();
  } catch (const std::exception &e) {
    ShowException(e);
  }
}
