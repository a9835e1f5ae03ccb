#include "app/Application.h"

#include <QApplication>

#include "app/AppIcon.h"

void SetApplicationIdentity() {
  QApplication::setApplicationName(QStringLiteral("Ostrelle"));
  QApplication::setWindowIcon(AppIcon());
}
