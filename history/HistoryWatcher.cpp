#include "history/HistoryWatcher.h"

#include <algorithm>

#include "settings/IniFile.h"

THistoryWatcher::THistoryWatcher(THistoryStore &store, std::string folder, QObject *parent)
    : QObject(parent), Store(store), Folder(std::move(folder)) {
  connect(&Watcher, &QFileSystemWatcher::fileChanged, this, [this] { Refresh(); });
  connect(&Watcher, &QFileSystemWatcher::directoryChanged, this, [this] { Refresh(); });
}

void THistoryWatcher::WatchFile(const std::string &path) {
  if (std::find(Followed.begin(), Followed.end(), path) == Followed.end())
    Followed.push_back(path);
  const QString q = ToQString(path);
  if (!Watcher.files().contains(q))
    Watcher.addPath(q);
}

void THistoryWatcher::Start() {
  WatchFolder();
  const std::vector<std::string> daily = DailyFiles(Folder);
  if (!daily.empty())
    WatchFile(daily.back());
  Refresh();
}

void THistoryWatcher::WatchFolder() {
  // A folder not made yet: its nearest existing parent is watched until it
  // appears (each level made in between moves the watch down).
  const std::string target = FolderExists(Folder) ? (Folder.empty() ? std::string(".") : Folder)
                                                  : NearestExistingFolder(Folder);
  if (target.empty())
    return;
  const QString dir = ToQString(target);
  if (!Parent.isEmpty() && Parent != dir) {
    Watcher.removePath(Parent);
    Parent.clear();
  }
  if (!Watcher.directories().contains(dir)) {
    Watcher.addPath(dir);
    if (!FolderExists(Folder))
      Parent = dir;
  }
}

void THistoryWatcher::Refresh() {
  WatchFolder();
  size_t added = 0;
  // New daily files (a new day, or the first line of a new folder).
  for (const std::string &path : DailyFiles(Folder)) {
    if (Store.FindFile(path))
      continue;
    THistoryFile file = ReadHistoryFile(path, 0);
    if (file.Failed)
      continue; // tried again on the next change
    added += file.Points.size();
    Store.AddFile(std::move(file));
    WatchFile(path);
  }
  for (const std::string &path : Followed) {
    if (const std::optional<uint32_t> source = Store.FindFile(path))
      added += Store.ReadAppended(*source);
    // A file written anew loses its watch with its old inode.
    const QString q = ToQString(path);
    if (!Watcher.files().contains(q))
      Watcher.addPath(q);
  }
  if (OnChanged)
    OnChanged(added);
}
