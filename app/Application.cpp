#include "app/Application.h"

#include <QApplication>

#include "app/AppIcon.h"

void SetApplicationIdentity() {
  QApplication::setApplicationName(QStringLiteral("Ostrelle"));
  QApplication::setWindowIcon(AppIcon());
  // The desktop entry's name: lets the desktop match the window to its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.ostrelle.Ostrelle"));
}
