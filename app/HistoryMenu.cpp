// The history window from the main window: its right-click menu, the one
// window it opens, and the connected counter's alarm levels.
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QUrl>

#include "app/HistoryWindow.h"
#include "app/MessageBox.h"
#include "history/HistorySettings.h"
#include "settings/IniFile.h"

namespace {
QPointer<THistoryWindow> open; // the one window of the menu
} // namespace

void ShowAlarmLevelsInHistory(double level1, double level2) {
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
    const QString path = QDir(ToQString(dir.empty() ? std::string(".") : dir)).absolutePath();
    // Without a file manager to open it, the user opens it by hand.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
      ShowMessageBox(
          QCoreApplication::translate(
              "THistoryWindow",
              "ログフォルダを開くプログラムが見つかりません。次のフォルダを開いてください:") +
              QLatin1Char('\n') + QDir::toNativeSeparators(path),
          QCoreApplication::translate("THistoryWindow", "ログフォルダ"), TMessageIcon::Information);
  }
}
