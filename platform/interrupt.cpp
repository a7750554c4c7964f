/*
 * Holds the process's stop request as one atomic signal number, 0 while none is recorded.
 */
#include "platform/interrupt.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<int> g_signal{0};
}  // namespace

int InterruptSignal() { return g_signal.load(); }

bool InterruptRequested() { return g_signal.load() != 0; }

void RequestInterrupt(int signal) {
  int none = 0;
  // Stores only while still 0, so later requests are ignored.
  g_signal.compare_exchange_strong(none, signal);
}

void ClearInterruptRequest() { g_signal.store(0); }

int InterruptExitStatus(int signal) { return 128 + signal; }

}  // namespace platform
