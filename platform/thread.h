// Worker threads and sleeping.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace platform {

// Runs `body` on a new thread that nobody joins; false when the system could not make
// one (`body` is then not run). Every such thread of the programs starts here: on
// Windows it is made by the C run-time's _beginthreadex and its handle closed, not by
// detaching an std::thread. (mingw-w64's pthread_detach on a thread that has not yet
// begun left that thread unstarted for seconds, or crashed it: under load, 7 of 20
// runs of 200 threads each failed that way, none of 10 runs with the threads joined
// later or made through _beginthreadex.)
bool StartDetachedThread(std::function<void()> body);

// Starts `work` on a new detached thread that ends by itself. False when no thread
// could be started (the work is then not run). The worker works for the run of the
// calling thread (see run_context.h) and counts among that run's workers as well.
bool StartWorker(std::function<void()> work);
// How many workers of the process started by StartWorker have not ended yet. A worker counts until
// its work has returned and everything the work held has been released.
int WorkersRunning();
// How long a front end waits for the workers before it takes its UI host down.
inline constexpr int kWorkersEndBoundMs = 30000;
// Waits until every worker started by StartWorker has ended; true when none is left,
// false when `boundMs` of waiting have passed first. A failed worker may still be
// about to show its message box when its transfer has already returned, so a front
// end waits here before it removes the UI host that the box would use. On the
// user-interface thread the window is repainted between the slices of the wait, so
// a host that shows workers' boxes from there still shows them; the time a repaint
// takes (a box left open by the user) does not count against the bound.
bool WaitForWorkers(int boundMs);
// For tests only: while set, StartWorker fails as when the system cannot create
// another thread.
void SetStartWorkerFails(bool fail);

void SleepMs(int milliseconds);

// A small integer that one thread publishes and another waits for without polling:
// a worker's transfer state (0 running, 1 finished, -1 failed), or the hand-shake
// that tells its owner the worker is ready. Reads and writes behave like those of an
// std::atomic<int> (the worker code is written against that interface); every write
// also wakes the threads that wait for a change.
class WaitableState {
 public:
  explicit WaitableState(int initial = 0) : value_(initial) {}
  WaitableState(const WaitableState&) = delete;
  WaitableState& operator=(const WaitableState&) = delete;

  int load() const { return value_.load(); }
  // Publishes `value` and wakes every waiter.
  WaitableState& operator=(int value);
  // Publishes `desired` only while the value is `expected` (which otherwise receives
  // the current value), as std::atomic does.
  bool compare_exchange_strong(int& expected, int desired);
  // Sleeps until the value is no longer `unchanged`, or `timeout` has passed; returns
  // the value then.
  int WaitWhile(int unchanged, std::chrono::milliseconds timeout) const;

 private:
  std::atomic<int> value_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
};

// The wait for a transfer worker: sleeps on `state` until the worker publishes a
// value other than 0, and returns that value at once. While the worker runs, a wait on
// the user-interface thread repaints the main window every `repaintPeriodMs` (no input
// is dispatched). Defined with the repaint, in ui.cpp.
int WaitForTransferState(const WaitableState& state, int repaintPeriodMs);
// The same wait, which also ends when `giveUp` (asked after each repaint, while the
// state is still 0) answers true; returns the state then.
int WaitForTransferState(const WaitableState& state, int repaintPeriodMs,
                         const std::function<bool()>& giveUp);

// Termination requests (SIGTERM, SIGINT, SIGHUP, or their counterparts) for a program that
// runs until it is told to stop. BlockTerminationSignals must be called before any
// thread starts, so that no thread is interrupted by them; WaitForTerminationSignal
// then blocks until one arrives and returns its number.
void BlockTerminationSignals();
int WaitForTerminationSignal();

}  // namespace platform
