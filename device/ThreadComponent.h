// A worker thread with the life cycle the reader needs: before-run and run
// handlers on the worker, a terminated flag both threads read, and a
// terminate handler that runs on the user-interface thread when the worker
// has finished (inside TerminateAndWaitFor when that thread is waiting).
#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TIdThreadComponent : public QObject {
  Q_OBJECT
public:
  explicit TIdThreadComponent(QObject *owner = nullptr);
  ~TIdThreadComponent() override; // asks the worker to stop and waits

  std::function<void()> OnBeforeRun; // worker thread
  std::function<void()> OnRun;       // worker thread, once per start
  std::function<void()> OnTerminate; // user-interface thread, after the run
  // Called (on the calling thread) whenever termination is asked for, so a
  // worker blocked in a read can be woken.
  std::function<void()> OnTerminateRequested;

  void Start();     // does nothing while a worker is still running
  void Terminate(); // sets the terminated flag and returns at once
  void TerminateAndWaitFor();
  bool Terminated() const; // asked to stop, ended, or never started
  bool Active() const;     // running and not asked to stop
  bool Running() const;    // the run handler has not returned yet

private:
  enum class TState { Idle, Running, Finishing, Ended };
  void WorkerMain();
  // On the user-interface thread; posted by the worker by name, so the event
  // carries nothing of ours and all it reads is under Mutex, where
  // ThreadSanitizer sees the order.
  Q_INVOKABLE void RunTerminateHandler();

  mutable std::mutex Mutex;
  std::condition_variable Changed;
  std::thread Worker;
  std::atomic<bool> TerminatedFlag{true};
  std::atomic<TState> State{TState::Idle};
  bool HandlerStarted = false;
  bool HandlerDone = false;
};
