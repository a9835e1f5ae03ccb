// Following the log folder while lines are appended to it.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "history/HistoryStore.h"

// Follows a folder of daily files: lines appended to a file already read
// are read from where reading stopped, and new daily files are added.
class THistoryWatcher : public QObject {
  Q_OBJECT
public:
  THistoryWatcher(THistoryStore &store, std::string folder, QObject *parent = nullptr);

  // Starts following: watches the folder and its newest daily file, and
  // catches up on what was written since the store was filled.
  void Start();
  // Reads what has changed; the watcher calls this itself on its signals.
  void Refresh();

  std::function<void(size_t newPoints)> OnChanged;

private:
  void WatchFile(const std::string &path);
  void WatchFolder();
  THistoryStore &Store;
  std::string Folder;
  QFileSystemWatcher Watcher;
  std::vector<std::string> Followed; // files whose appended lines are read
  QString Parent;                    // watched in place of the folder until it exists
};
