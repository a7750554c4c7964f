// What one upgrade run uses besides its channels: the UI host that shows its boxes,
// the bounds of its socket waits, and the count of its worker threads. A run owns one RunContext, so several runs can share a
// process: each reaches its own host and settings, and waits only for its own workers.
//
// A thread works for at most one run at a time: RunScope makes the calling thread
// work for a run, and StartWorker hands the starting thread's run on to the worker.
// The layer's calls consult the calling thread's run first and the process defaults
// (SetUiHost, SetTimeouts) when it has none, or when the run
// leaves a setting unset: code that has no run (start-up, tools, tests of one layer)
// keeps working with the process defaults.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/socket.h"

namespace platform {

class UiHost;

class RunContext final : public std::enable_shared_from_this<RunContext>, public TimeoutSource {
 public:
  // A run context is always shared: its workers hold it until they have ended, so a
  // worker that outlives the run's owner never touches freed state.
  static std::shared_ptr<RunContext> Create();
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  // The host of the run's message boxes, beeps and wait cursor; null: the process
  // host. Must outlive every worker of the run (see WaitForWorkers).
  void SetUiHost(UiHost* host) { host_.store(host); }
  UiHost* Host() const { return host_.load(); }

  // The bounds of the run's socket waits; unset: the process default.
  void SetTimeouts(const Timeouts& timeouts);
  std::optional<Timeouts> OwnTimeouts() const override;
  Timeouts EffectiveTimeouts() const;

  // The run's workers (started by StartWorker on a thread that works for the run)
  // that have not ended yet, and the wait for them; as platform::WorkersRunning and
  // platform::WaitForWorkers, but for this run alone.
  int WorkersRunning() const { return workers_.load(); }
  bool WaitForWorkers(int boundMs) const;
  // Kept by StartWorker.
  void WorkerStarted() { ++workers_; }
  void WorkerEnded() { --workers_; }

 private:
  RunContext() = default;
  std::atomic<UiHost*> host_{nullptr};
  mutable std::mutex mutex_;
  std::optional<Timeouts> timeouts_;
  std::atomic<int> workers_{0};
};

// The run the calling thread works for; null when none.
RunContext* CurrentRun();
// The same, shared: for a worker that is to work for the run too.
std::shared_ptr<RunContext> CurrentRunShared();

// Makes the calling thread work for `run` (null: for none) for the life of the
// object; the thread's previous run is restored afterwards.
class RunScope {
 public:
  explicit RunScope(std::shared_ptr<RunContext> run);
  ~RunScope();
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  std::shared_ptr<RunContext> run_;
  RunContext* previous_;
  const TimeoutSource* previousTimeouts_;
};

}  // namespace platform
