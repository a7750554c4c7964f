// The qv450-sim program itself (QV_SIM_PROGRAM, set by the test's target), started in
// the background on a loopback address of its own and stopped with SIGTERM. POSIX
// only: the program's tests run on Linux.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/sim_fixture.h"

namespace testing_support {

class SimProgram {
 public:
  // Serves `drive`; `arguments` are more shell words for the program. Tries a few
  // addresses: one may just have been taken by another test.
  explicit SimProgram(const std::string& drive, const std::string& arguments = "") {
    for (int attempt = 0; attempt < 20 && line_.empty(); ++attempt) {
      address_ = UnusedLoopbackAddress();
      // "exec" lets the shell's process id become the program's.
      const std::string command = "echo $$; exec '" + std::string(QV_SIM_PROGRAM) +
                                  "' --address " + address_ + " --drive '" + drive + "' " +
                                  arguments + " 2>/dev/null";
      program_ = popen(command.c_str(), "r");
      if (program_ == nullptr) return;
      char buffer[512];
      pid_ = fgets(buffer, sizeof buffer, program_) ? std::atoi(buffer) : 0;
      if (fgets(buffer, sizeof buffer, program_)) {
        line_ = buffer;
        return;
      }
      pclose(program_);
      program_ = nullptr;
    }
  }
  ~SimProgram() { Stop(); }
  SimProgram(const SimProgram&) = delete;
  SimProgram& operator=(const SimProgram&) = delete;

  bool started() const { return !line_.empty(); }
  const std::string& address() const { return address_; }
  // What the program wrote once it listened.
  const std::string& line() const { return line_; }

  // Sends SIGTERM and waits for the program: its exit status, -1 when it was not
  // running or did not exit by itself.
  int Stop() {
    if (program_ == nullptr) return -1;
    if (pid_ > 0 && std::system(("kill -TERM " + std::to_string(pid_)).c_str()) != 0) {
      // Already gone: pclose below still reaps it.
    }
    const int status = pclose(program_);
    program_ = nullptr;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::string address_;
  std::string line_;
  FILE* program_ = nullptr;
  int pid_ = 0;
};

}  // namespace testing_support
