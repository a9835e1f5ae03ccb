/*
 * Runs the handlers on one worker thread per start and brings its end back to the owner's thread.
 * The worker moves State to Finishing, posts RunTerminateHandler and sleeps until HandlerDone.
 * Either the event loop or TerminateAndWaitFor runs that handler, which sets Ended and joins the
 * worker. State changes happen under Mutex.
 */
#include "device/ThreadComponent.h"

#include <QMetaObject>

TIdThreadComponent::TIdThreadComponent(QObject *owner) : QObject(owner) {}

TIdThreadComponent::~TIdThreadComponent() {
  if (State != TState::Idle)
    TerminateAndWaitFor();
}

void TIdThreadComponent::Start() {
  std::unique_lock<std::mutex> lock(Mutex);
  if (State == TState::Running || State == TState::Finishing)
    return;
  // Assigning to a std::thread that is still joinable would call std::terminate.
  if (Worker.joinable())
    Worker.join();
  TerminatedFlag = false;
  HandlerStarted = false;
  HandlerDone = false;
  State = TState::Running;
  Worker = std::thread(&TIdThreadComponent::WorkerMain, this);
}

void TIdThreadComponent::Terminate() {
  TerminatedFlag = true;
  if (OnTerminateRequested)
    OnTerminateRequested();
}

bool TIdThreadComponent::Terminated() const {
  return TerminatedFlag || State == TState::Ended || State == TState::Idle;
}

bool TIdThreadComponent::Active() const {
  return State == TState::Running && !TerminatedFlag;
}

bool TIdThreadComponent::Running() const {
  return State == TState::Running;
}

void TIdThreadComponent::WorkerMain() {
  // An exception leaving the handlers ends the thread silently.
  try {
    if (OnBeforeRun)
      OnBeforeRun();
    if (OnRun)
      OnRun();
  } catch (...) {
  }
  std::unique_lock<std::mutex> lock(Mutex);
  TerminatedFlag = true;
  State = TState::Finishing;
  Changed.notify_all();
  QMetaObject::invokeMethod(this, "RunTerminateHandler", Qt::QueuedConnection);
  // The worker lives until its terminate handler has run.
  Changed.wait(lock, [this] { return HandlerDone; });
}

void TIdThreadComponent::RunTerminateHandler() {
  {
    std::lock_guard<std::mutex> lock(Mutex);
    // A queued call that arrives after TerminateAndWaitFor did the work finds Ended and leaves.
    if (State != TState::Finishing || HandlerStarted)
      return; // run already, or running further up this thread's stack
    HandlerStarted = true;
  }
  if (OnTerminate)
    OnTerminate();
  std::unique_lock<std::mutex> lock(Mutex);
  HandlerDone = true;
  State = TState::Ended;
  Changed.notify_all();
  // The worker must retake Mutex to leave its wait, so joining with it held would deadlock.
  lock.unlock();
  if (Worker.joinable())
    Worker.join();
}

void TIdThreadComponent::TerminateAndWaitFor() {
  Terminate();
  std::unique_lock<std::mutex> lock(Mutex);
  if (State == TState::Idle || State == TState::Ended) {
    lock.unlock();
    if (Worker.joinable())
      Worker.join();
    return;
  }
  // Waiting releases Mutex, which the worker needs to reach Finishing.
  Changed.wait(lock, [this] { return State != TState::Running; });
  if (State == TState::Finishing && !HandlerStarted) {
    lock.unlock();
    // The posted call cannot run while this thread blocks here, so the handler is called directly.
    RunTerminateHandler();
    return;
  }
  lock.unlock();
  if (Worker.joinable())
    Worker.join();
}
