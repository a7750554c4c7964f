// Runs the qvupgrade-cli program itself (QVUPGRADE_CLI, set by the test's target) with
// a command line and keeps what it wrote and how it ended.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/sim_fixture.h"

namespace testing_support {

struct CliRun {
  int exitCode;
  std::string out, err;
};

inline CliRun RunCli(const std::string& args) {
  TempDir dir;
  std::string command = std::string("'") + QVUPGRADE_CLI + "' " + args + " >'" + dir.path() +
                        "/out' 2>'" + dir.path() + "/err' </dev/null";
  int status = std::system(command.c_str());
  CliRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(dir.path() + "/out");
  run.err = ReadFile(dir.path() + "/err");
  return run;
}

}  // namespace testing_support
