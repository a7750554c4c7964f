// Other programs and this program's memory: starting a helper program (the
// simulator, for benchmarks and demos) and reading the resident set of this process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A child program. Move-only; the destructor stops it.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `program` with `arguments` (not including the program itself), with this
  // process's standard streams. False when it cannot be started.
  bool Start(const std::string& program, const std::vector<std::string>& arguments);
  bool Running() const { return pid_ > 0; }
  // Asks the program to end (a termination request, as on logout) and waits for it.
  // Its exit code, or -1 when it did not exit normally or was not running.
  int Stop();

 private:
  int pid_ = -1;
  // Windows: the process handle, which keeps pid_ from being reused while it is held.
  std::intptr_t handle_ = 0;
};

// The resident set of this process now, and the highest it has been since the start
// or the last ResetPeakResidentSet, in bytes; 0 when the system cannot tell.
std::uint64_t ResidentSetBytes();
std::uint64_t PeakResidentSetBytes();
// Starts a new peak measurement at the current resident set; false when the system
// does not support it (the peak then stays the peak since the start).
bool ResetPeakResidentSet();

}  // namespace platform
