#include "platform/thread.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

namespace platform {

namespace {
std::atomic<bool> g_startWorkerFails{false};
}  // namespace

void SetStartWorkerFails(bool fail) { g_startWorkerFails = fail; }

bool StartWorker(std::function<void()> work) {
  if (g_startWorkerFails.load()) return false;
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void SleepMs(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {
sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}
}  // namespace

void BlockTerminationSignals() {
  sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitForTerminationSignal() {
  sigset_t set = TerminationSignals();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  return signal;
}

}  // namespace platform
