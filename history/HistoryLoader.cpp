/*
 * Reads batches of files on a worker thread and hands them to callbacks on the thread that owns
 * the loader. Load queues a batch; the worker leaves progress and result under Handover and posts
 * DeliverProgress and DeliverResult, which pick them up. DeliverResult joins the worker before the
 * next batch starts, so one worker runs at a time. Pending and Running have no lock, so Load and
 * Busy belong on the owner's thread.
 */
#include "history/HistoryLoader.h"

#include <QMetaObject>
#include <algorithm>
#include <thread>

std::vector<THistoryFile> ReadHistoryFiles(const std::vector<std::string> &paths,
                                           const std::function<void(size_t)> &progress,
                                           const std::atomic<bool> *cancel) {
  std::vector<THistoryFile> files(paths.size());
  // Two readers: a helper takes the later half, this thread the earlier
  // half and the progress reports.
  const size_t half = paths.size() > 8 ? paths.size() / 2 : paths.size();
  std::atomic<size_t> helperDone{0};
  // Each thread writes only its own slots of files, which has its full size from the start, so the
  // slots need no lock.
  auto readRange = [&](size_t from, size_t to, std::atomic<size_t> *done) {
    for (size_t i = from; i < to; ++i) {
      if (cancel && cancel->load())
        return;
      files[i] = ReadHistoryFile(paths[i], 0);
      // The helper only counts; this thread adds that count to its own: 4 files here and 5 there
      // report 9.
      if (done)
        ++*done;
      else if (progress)
        progress(i + 1 - from + helperDone.load());
    }
  };
  std::thread helper;
  if (half < paths.size())
    helper = std::thread(readRange, half, paths.size(), &helperDone);
  readRange(0, half, nullptr);
  if (helper.joinable())
    helper.join();
  if (cancel && cancel->load()) {
    // Keep only what was read, in order.
    std::vector<THistoryFile> read;
    for (size_t i = 0; i < files.size(); ++i)
      if (!files[i].Path.empty())
        read.push_back(std::move(files[i]));
    return read;
  }
  // The helper may finish after this thread's last report, so the full count is reported once
  // more.
  if (progress && !paths.empty())
    progress(paths.size());
  return files;
}

THistoryLoader::THistoryLoader(QObject *parent) : QObject(parent) {}

THistoryLoader::~THistoryLoader() {
  Cancel = true;
  if (Worker.joinable())
    Worker.join();
}

void THistoryLoader::Load(std::vector<std::string> paths) {
  Pending.push_back(std::move(paths));
  if (!Running)
    StartNext();
}

void THistoryLoader::StartNext() {
  if (Pending.empty())
    return;
  Running = true;
  std::vector<std::string> paths = std::move(Pending.front());
  Pending.pop_front();
  Worker = std::thread([this, paths = std::move(paths)] {
    const size_t total = paths.size();
    // Progress is posted only when the shown percentage would change, so a
    // year of files does not flood the event queue.
    auto progress = [this, total, shown = size_t(0)](size_t done) mutable {
      // With 365 files, 3 done is still 0 percent and posts nothing; 4 done gives 1 and posts.
      const size_t percent = total ? done * 100 / total : 100;
      if (percent == shown && done != total)
        return;
      shown = percent;
      {
        std::lock_guard<std::mutex> lock(Handover);
        ProgressDone = done;
        ProgressTotal = total;
      }
      QMetaObject::invokeMethod(this, "DeliverProgress", Qt::QueuedConnection);
    };
    std::vector<THistoryFile> files = ReadHistoryFiles(paths, progress, &Cancel);
    {
      std::lock_guard<std::mutex> lock(Handover);
      Result = std::move(files);
    }
    QMetaObject::invokeMethod(this, "DeliverResult", Qt::QueuedConnection);
  });
}

void THistoryLoader::DeliverProgress() {
  size_t done = 0, total = 0;
  {
    std::lock_guard<std::mutex> lock(Handover);
    done = ProgressDone;
    total = ProgressTotal;
  }
  if (OnProgress)
    OnProgress(done, total);
}

void THistoryLoader::DeliverResult() {
  Worker.join(); // has finished: its last act was to post this
  std::vector<THistoryFile> files;
  {
    std::lock_guard<std::mutex> lock(Handover);
    files = std::move(Result);
    Result.clear();
  }
  Running = false;
  if (OnLoaded)
    OnLoaded(std::move(files));
  // OnLoaded may have called Load, which starts a worker itself because Running is already false;
  // a second start here would assign over a joinable thread.
  if (!Running)
    StartNext();
}
