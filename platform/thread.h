// Worker threads and sleeping.
#pragma once

#include <functional>

namespace platform {

// Starts `work` on a new detached thread that ends by itself. False when no thread
// could be started (the work is then not run).
bool StartWorker(std::function<void()> work);

void SleepMs(int milliseconds);

}  // namespace platform
