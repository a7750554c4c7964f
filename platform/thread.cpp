#include "platform/thread.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/run_context.h"
#include "platform/wait_step.h"

namespace platform {

namespace {
std::atomic<bool> g_startWorkerFails{false};
std::atomic<int> g_workersRunning{0};
// WaitForWorkers looks this often whether the last worker has ended.
constexpr int kWorkerWaitSliceMs = 10;
}  // namespace

void SetStartWorkerFails(bool fail) { g_startWorkerFails = fail; }

bool StartWorker(std::function<void()> work) {
  if (g_startWorkerFails.load()) return false;
  // The worker works for the run of the thread that starts it: its boxes reach that
  // run's host, its sockets keep that run's bounds, and it counts among its workers.
  std::shared_ptr<RunContext> run = CurrentRunShared();
  ++g_workersRunning;
  if (run) run->WorkerStarted();
  const bool started = StartDetachedThread([work = std::move(work), run]() mutable {
    {
      RunScope scope(run);
      work();
      work = nullptr;  // what the work holds goes before the worker stops counting
    }
    if (run) run->WorkerEnded();
    --g_workersRunning;
  });
  if (!started) {
    if (run) run->WorkerEnded();
    --g_workersRunning;
  }
  return started;
}

int WorkersRunning() { return g_workersRunning.load(); }

bool WaitForWorkers(int boundMs) {
  for (int waited = 0; g_workersRunning.load() > 0; waited += kWorkerWaitSliceMs) {
    if (waited >= boundMs) return false;
    SleepMs(kWorkerWaitSliceMs);
    BetweenWaitSlices();
  }
  return true;
}

void SleepMs(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The value changes under the mutex, so a waiter that has just found it unchanged is
// already waiting when the notification comes: no wake-up is lost between its test
// and its sleep.
WaitableState& WaitableState::operator=(int value) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    value_.store(value);
  }
  changed_.notify_all();
  return *this;
}

bool WaitableState::compare_exchange_strong(int& expected, int desired) {
  bool exchanged;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    exchanged = value_.compare_exchange_strong(expected, desired);
  }
  if (exchanged) changed_.notify_all();
  return exchanged;
}

int WaitableState::WaitWhile(int unchanged, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return value_.load() != unchanged; });
  return value_.load();
}

}  // namespace platform
