// Starting the real program from a test: a copy of its own, and the
// environment a service starts it with.
#pragma once

#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A copy of the program in the folder, so that the settings file beside it
// is the test's own. Empty when it cannot be made.
inline QString ProgramCopyIn(const QTemporaryDir &dir) {
  const QString exe = dir.filePath(QStringLiteral("ostrelle"));
  if (!QFile::copy(QStringLiteral(OSTRELLE_EXE), exe) ||
      !QFile(exe).setPermissions(QFile(exe).permissions() | QFile::ExeOwner))
    return {};
  return exe;
}

// The test's own environment, less anything that would give the program a
// display.
inline QProcessEnvironment ServiceEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    env.remove(QString::fromLatin1(name));
  return env;
}
