// Worker threads and sleeping.
#pragma once

#include <functional>

namespace platform {

// Starts `work` on a new detached thread that ends by itself. False when no thread
// could be started (the work is then not run).
bool StartWorker(std::function<void()> work);
// How many workers started by StartWorker have not ended yet. A worker counts until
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

// Termination requests (SIGTERM, SIGINT, or their counterparts) for a program that
// runs until it is told to stop. BlockTerminationSignals must be called before any
// thread starts, so that no thread is interrupted by them; WaitForTerminationSignal
// then blocks until one arrives and returns its number.
void BlockTerminationSignals();
int WaitForTerminationSignal();

}  // namespace platform
