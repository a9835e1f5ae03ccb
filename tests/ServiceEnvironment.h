// The environment a service starts the program with: the test's own, less
// anything that would give it a display.
#pragma once

#include <QProcessEnvironment>

inline QProcessEnvironment ServiceEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    env.remove(QString::fromLatin1(name));
  return env;
}
