// Small helpers shared by the test suites: a bounded wait for what another thread
// does, a guard that restores the socket layer's time-outs, and simulator options
// with faults switched on.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "platform/socket.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "sim/simulator.h"
#include "tests/support/recording_ui.h"

namespace testing_support {

// Polls `done` until it holds or a generous bound of wall time has passed; returns its
// last value. For effects that happen on another thread (a worker's message box, the
// simulator writing a file). The bound is measured on the clock, not by counting
// turns: a `done` that itself takes time (a query to the simulator) or a busy machine
// must not stretch it.
inline bool WaitUntil(const std::function<bool()>& done, int boundMs = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    platform::SleepMs(5);
  }
  return done();
}

// Waits (bounded) until `ui` has shown at least `count` message boxes.
inline bool WaitForBoxes(const RecordingUi& ui, std::size_t count) {
  return WaitUntil([&] { return ui.Boxes().size() >= count; });
}

// Restores the socket layer's time-outs when the test ends.
class TimeoutsGuard {
 public:
  TimeoutsGuard() : saved_(platform::GetTimeouts()) {}
  ~TimeoutsGuard() { platform::SetTimeouts(saved_); }
  TimeoutsGuard(const TimeoutsGuard&) = delete;
  TimeoutsGuard& operator=(const TimeoutsGuard&) = delete;

 private:
  platform::Timeouts saved_;
};

// Makes the calling thread the user-interface thread for the life of the guard, so
// that its blocking waits repaint through the installed host; no thread is marked
// afterwards.
class UiThreadMark {
 public:
  UiThreadMark() { platform::MarkUiThread(); }
  ~UiThreadMark() { platform::UnmarkUiThread(); }
  UiThreadMark(const UiThreadMark&) = delete;
  UiThreadMark& operator=(const UiThreadMark&) = delete;
};

// Simulator options with the given faults switched on.
inline sim::Options WithFaults(std::set<std::string> faults) {
  sim::Options options;
  options.faults = std::move(faults);
  return options;
}
inline sim::Options WithFault(const std::string& fault) { return WithFaults({fault}); }

}  // namespace testing_support
