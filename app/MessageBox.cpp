#include "app/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "app/Main.h"

namespace {
TMessageHook Hook;
bool ToStandardError = false;
} // namespace

void SetMessageBoxesToStandardError(bool on) {
  ToStandardError = on;
}

bool MessageBoxesToStandardError() {
  return ToStandardError;
}

std::string MessageLine(const QString &text, const QString &caption) {
  QString line = caption + QStringLiteral(": ") + text;
  // One box, one line: a service log reads line by line.
  line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return line.toStdString();
}

void SetMessageBoxHook(TMessageHook hook) {
  Hook = std::move(hook);
}

void ShowMessageBox(const QString &text, const QString &caption, TMessageIcon icon) {
  if (Hook) {
    Hook(text, caption, icon);
    return;
  }
  if (ToStandardError) {
    std::fprintf(stderr, "%s\n", MessageLine(text, caption).c_str());
    std::fflush(stderr);
    return;
  }
  QMessageBox::Icon qicon = icon == TMessageIcon::Error     ? QMessageBox::Critical
                            : icon == TMessageIcon::Warning ? QMessageBox::Warning
                                                            : QMessageBox::Information;
  QWidget *owner = QApplication::activeModalWidget();
  if (!owner)
    owner = MainForm;
  QMessageBox box(qicon, caption, text, QMessageBox::Ok, owner);
  box.exec();
}

void ShowException(const std::exception &e) {
  ShowMessageBox(QString::fromUtf8(e.what()), QStringLiteral("Ostrelle"), TMessageIcon::Error);
}
