// The history window from the main window: its right-click menu, the one
// window it opens, and the connected counter's alarm levels.
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QUrl>

#include "app/HistoryWindow.h"
#include "history/HistorySettings.h"
#include "settings/IniFile.h"

namespace {
QPointer<THistoryWindow> open; // the one window of the menu
} // namespace

void RememberAlarmLevels(double level1, double level2) {
  StoreAlarmLevels(level1, level2);
  if (open)
    open->SetAlarmLevels(level1, level2);
}

THistoryWindow *OpenHistoryWindow(QWidget *owner, const std::string &folder) {
  if (!open) {
    open = new THistoryWindow(owner);
    open->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the main window still ends the program.
    open->setAttribute(Qt::WA_QuitOnClose, false);
    open->OpenFolder(folder);
  }
  open->show();
  open->raise();
  open->activateWindow();
  return open;
}

void ShowHistoryMenu(QWidget *owner, const QPoint &globalPos) {
  QMenu menu(owner);
  QAction *history = menu.addAction(QCoreApplication::translate("THistoryWindow", "履歴を表示"));
  QAction *folder =
      menu.addAction(QCoreApplication::translate("THistoryWindow", "ログフォルダを開く"));
  QAction *chosen = menu.exec(globalPos);
  if (chosen == history) {
    OpenHistoryWindow(owner, SettingsLogFolder());
  } else if (chosen == folder) {
    const std::string dir = SettingsLogFolder();
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QDir(ToQString(dir.empty() ? std::string(".") : dir)).absolutePath()));
  }
}
