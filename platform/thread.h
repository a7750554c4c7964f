// Worker threads and sleeping.
#pragma once

#include <functional>

namespace platform {

// Starts `work` on a new detached thread that ends by itself. False when no thread
// could be started (the work is then not run).
bool StartWorker(std::function<void()> work);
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
