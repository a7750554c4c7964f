/*
 * Starts and stops one child program through posix_spawn and SIGTERM, and reads this process's
 * resident set from /proc/self/status. Start first stops any child the object already holds, so an
 * object tracks at most one pid. Stop waits for the child and clears pid_, so a second Stop
 * returns -1.
 */
#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

extern char** environ;

namespace platform {

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments) {
  Stop();
  std::vector<std::string> all;
  all.push_back(program);
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers point into `all`, which lives until posix_spawn has returned; argv[0] is the
  // program path as given.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child starts with no signal blocked, whatever this thread blocks.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  // posix_spawn uses the path as given, with no PATH search, and passes this process's environment
  // and standard streams.
  int rc = ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  pid_ = pid;
  return true;
}

int ChildProcess::Stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // Retried only on EINTR, so a signal that arrives during the wait does not leave the child
  // unwaited.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {
// A "Name:   123 kB" line of /proc/self/status, in bytes.
std::uint64_t StatusKilobytes(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon is part of the match, so a longer name that starts with `name` never matches.
    // "VmRSS:   2048 kB" gives 2048 * 1024 = 2097152.
    if (line.compare(0, name.size() + 1, name + ":") != 0) continue;
    std::istringstream fields(line.substr(name.size() + 1));
    std::uint64_t kilobytes = 0;
    fields >> kilobytes;
    return kilobytes * 1024;
  }
  // No such line, or no readable file: 0.
  return 0;
}
}  // namespace

std::uint64_t ResidentSetBytes() { return StatusKilobytes("VmRSS"); }
std::uint64_t PeakResidentSetBytes() { return StatusKilobytes("VmHWM"); }

bool ResetPeakResidentSet() {
  std::ofstream clear("/proc/self/clear_refs");
  // A system without this file, or one that refuses the write, leaves the stream failed, and the
  // result is false.
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace platform
