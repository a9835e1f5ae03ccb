// Reading files off the user-interface thread, and following the log folder
// while lines are appended to it.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/HistoryData.h"

// Reads the files in order; progress(done) after each one. Stops early
// (returning what was read) once *cancel is set.
std::vector<THistoryFile> ReadHistoryFiles(const std::vector<std::string> &paths,
                                           const std::function<void(size_t)> &progress,
                                           const std::atomic<bool> *cancel = nullptr);

// Runs ReadHistoryFiles on a thread of its own, one batch after the other;
// the callbacks run on the thread that owns the loader.
class THistoryLoader : public QObject {
  Q_OBJECT
public:
  explicit THistoryLoader(QObject *parent = nullptr);
  ~THistoryLoader() override; // stops reading and waits for the thread

  void Load(std::vector<std::string> paths);
  bool Busy() const { return Running || !Pending.empty(); }

  std::function<void(size_t done, size_t total)> OnProgress;
  std::function<void(std::vector<THistoryFile> files)> OnLoaded;

private:
  void StartNext();
  // Posted by the worker by name, so the event carries nothing of ours: what
  // it hands over waits under Handover, where ThreadSanitizer sees the order.
  Q_INVOKABLE void DeliverProgress();
  Q_INVOKABLE void DeliverResult();
  std::deque<std::vector<std::string>> Pending;
  std::thread Worker;
  std::atomic<bool> Cancel{false};
  bool Running = false;
  std::mutex Handover;
  size_t ProgressDone = 0, ProgressTotal = 0; // under Handover
  std::vector<THistoryFile> Result;           // under Handover
};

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
