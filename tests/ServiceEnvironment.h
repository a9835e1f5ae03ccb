// Starting the real program from a test: a copy of its own, and the
// environment a service starts it with.
#pragma once

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A copy of the program in the folder, so that the settings file beside it
// is the test's own, with the program without a window that --headless runs
// beside it, as installed. Empty when it cannot be made.
inline QString ProgramCopyIn(const QTemporaryDir &dir) {
  const QString built = QFileInfo(QStringLiteral(OSTRELLE_EXE)).absolutePath();
  for (const QString &name : {QStringLiteral("ostrelle"), QStringLiteral("ostrelle-headless")}) {
    const QString exe = dir.filePath(name);
    if (!QFile::copy(built + QLatin1Char('/') + name, exe) ||
        !QFile(exe).setPermissions(QFile(exe).permissions() | QFile::ExeOwner))
      return {};
  }
  return dir.filePath(QStringLiteral("ostrelle"));
}

// The test's own environment, less anything that would give the program a
// display.
inline QProcessEnvironment ServiceEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    env.remove(QString::fromLatin1(name));
  return env;
}
