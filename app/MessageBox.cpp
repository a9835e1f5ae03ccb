/*
 * ShowException passes its text to ShowMessageBox, which calls the hook if one is set and
 * otherwise blocks in a modal dialog.
 */
#include "app/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

#include "app/Main.h"

namespace {
TMessageHook Hook;
} // namespace

void SetMessageBoxHook(TMessageHook hook) {
  Hook = std::move(hook);
}

void ShowMessageBox(const QString &text, const QString &caption, TMessageIcon icon) {
  if (Hook) {
    Hook(text, caption, icon);
    return;
  }
  QMessageBox::Icon qicon = icon == TMessageIcon::Error     ? QMessageBox::Critical
                            : icon == TMessageIcon::Warning ? QMessageBox::Warning
                                                            : QMessageBox::Information;
  QWidget *owner = QApplication::activeModalWidget();
  // Null in the history-only mode and while the main window is being constructed; the box then has
  // no parent.
  if (!owner)
    owner = MainForm;
  QMessageBox box(qicon, caption, text, QMessageBox::Ok, owner);
  // A path or a command in the text can be copied.
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.exec();
}

void ShowException(const std::exception &e) {
  // Decoded as UTF-8, so text in another encoding would show garbled.
  ShowMessageBox(QString::fromUtf8(e.what()), QStringLiteral("Ostrelle"), TMessageIcon::Error);
}
