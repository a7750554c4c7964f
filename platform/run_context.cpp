/*
 * Keeps one run's timeouts and live-worker count, and ties a run to the calling thread through a
 * thread-local pointer. RunScope makes a run both the thread's current run and its timeout source.
 * It saves the previous ones and restores them when it ends, so scopes nest and must end in
 * reverse order.
 */
#include "platform/run_context.h"

#include <chrono>
#include <thread>

#include "platform/wait_step.h"

namespace platform {
namespace {
// Held by the RunScope that installed it, which keeps the run alive meanwhile.
thread_local RunContext* t_run = nullptr;
// WaitForWorkers looks this often whether the run's last worker has ended.
constexpr int kRunWorkerWaitSliceMs = 10;
}  // namespace

std::shared_ptr<RunContext> RunContext::Create() {
  // The constructor is private, so make_shared cannot reach it; every context is owned by a
  // shared_ptr from the start.
  return std::shared_ptr<RunContext>(new RunContext());
}

void RunContext::SetTimeouts(const Timeouts& timeouts) {
  std::lock_guard<std::mutex> lock(mutex_);
  timeouts_ = timeouts;
}

std::optional<Timeouts> RunContext::OwnTimeouts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return timeouts_;
}

Timeouts RunContext::EffectiveTimeouts() const {
  std::optional<Timeouts> own = OwnTimeouts();
  // The run's Timeouts replace the process default as a whole, with no merging field by field.
  return own ? *own : GetTimeouts();
}

bool RunContext::WaitForWorkers(int boundMs) const {
  // `waited` counts slices, not clock time. With boundMs 25 and a worker that never ends: 0, 10
  // and 20 each sleep, and at 30 the result is false. With boundMs 0 the result is false at once
  // unless no worker is running.
  for (int waited = 0; workers_.load() > 0; waited += kRunWorkerWaitSliceMs) {
    if (waited >= boundMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kRunWorkerWaitSliceMs));
    BetweenWaitSlices();
  }
  return true;
}

RunContext* CurrentRun() { return t_run; }

std::shared_ptr<RunContext> CurrentRunShared() {
  // shared_from_this works because Create is the only way to make a RunContext.
  return t_run != nullptr ? t_run->shared_from_this() : nullptr;
}

RunScope::RunScope(std::shared_ptr<RunContext> run)
    : run_(std::move(run)), previous_(t_run), previousTimeouts_(SetThreadTimeoutSource(run_.get())) {
  t_run = run_.get();
}

RunScope::~RunScope() {
  t_run = previous_;
  SetThreadTimeoutSource(previousTimeouts_);
}

}  // namespace platform
