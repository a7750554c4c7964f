// Runs the qvupgrade-cli program itself (QVUPGRADE_CLI, set by the test's target) with
// a command line and keeps what it wrote and how it ended; or starts it as a child
// that the test can signal while it runs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/cli_options.h"
#include "tests/support/sim_fixture.h"

namespace testing_support {

struct CliRun {
  int exitCode;
  std::string out, err;
};

// `prefix`: a command that runs the program (as another user, for example).
inline CliRun RunCli(const std::string& args, const std::string& prefix = "") {
  TempDir dir;
  std::string command = prefix + "'" + QVUPGRADE_CLI + "' " + args + " >'" + dir.path() +
                        "/out' 2>'" + dir.path() + "/err' </dev/null";
  int status = std::system(command.c_str());
  CliRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(dir.path() + "/out");
  run.err = ReadFile(dir.path() + "/err");
  return run;
}

// qvupgrade-cli started directly (no shell between), its output going to files, so
// that a signal sent to it reaches the program itself.
class CliChild {
 public:
  // How the child ended: its exit status, or the signal that killed it.
  struct End {
    bool exited = false;
    int code = -1;    // the exit status when exited
    int signal = 0;   // the killing signal otherwise
    bool ended = false;  // false: still running at the end of the wait (it is killed then)
  };

  explicit CliChild(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {QVUPGRADE_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, (dir_.path() + "/out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, (dir_.path() + "/err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child takes SIGINT, SIGTERM, SIGHUP and SIGPIPE as a program started from
    // a shell does, whatever this process does with them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (posix_spawn(&pid_, argv[0].c_str(), &files, &attributes, pointers.data(), environ) != 0)
      pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
  }
  ~CliChild() {
    if (pid_ > 0 && !end_.ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  CliChild(const CliChild&) = delete;
  CliChild& operator=(const CliChild&) = delete;

  bool Started() const { return pid_ > 0; }
  void Signal(int signal) const { ::kill(pid_, signal); }
  pid_t Pid() const { return pid_; }
  // Waits at most `bound` for the child to end.
  End Wait(std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!end_.ended && std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        end_.ended = true;
        end_.exited = WIFEXITED(status);
        end_.code = end_.exited ? WEXITSTATUS(status) : -1;
        end_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return end_;
  }
  std::string Out() const { return ReadFile(dir_.path() + "/out"); }
  std::string Err() const { return ReadFile(dir_.path() + "/err"); }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  End end_;
};

// The option parser on the command line "qvupgrade-cli ARGS...", as main() calls it.
inline std::optional<cli::Options> ParseArguments(const std::vector<const char*>& args,
                                                  std::string& error) {
  std::vector<const char*> argv{"qvupgrade-cli"};
  argv.insert(argv.end(), args.begin(), args.end());
  return cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), error);
}

}  // namespace testing_support
