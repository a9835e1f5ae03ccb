// Modal message boxes owned by the main window. One function shows them all,
// so tests can record them instead of blocking.
#pragma once

#include <QString>
#include <functional>
#include <string>

enum class TMessageIcon { Error, Warning, Information };

void ShowMessageBox(const QString &text, const QString &caption, TMessageIcon icon);

// Tests: every box goes to the hook instead of the screen. Empty: the screen.
using TMessageHook =
    std::function<void(const QString &text, const QString &caption, TMessageIcon icon)>;
void SetMessageBoxHook(TMessageHook hook);

// Without a window (--headless) every box becomes one line "caption: text"
// on standard error, and nothing waits for anyone.
void SetMessageBoxesToStandardError(bool on);
bool MessageBoxesToStandardError();
std::string MessageLine(const QString &text, const QString &caption); // UTF-8, no line end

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
