// Reading files off the user-interface thread.
#pragma once

#include <QObject>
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
