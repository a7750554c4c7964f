/*
 * Keeps each thread's wait step in a thread-local pointer, which BetweenWaitSlices calls when one
 * is set.
 */
#include "platform/wait_step.h"

namespace platform {
namespace {
// Starts null, so a thread that never sets a step does nothing between slices.
thread_local WaitStep t_step = nullptr;
}  // namespace

WaitStep SetWaitStep(WaitStep step) {
  const WaitStep previous = t_step;
  t_step = step;
  return previous;
}

void BetweenWaitSlices() {
  if (t_step != nullptr) t_step();
}

}  // namespace platform
