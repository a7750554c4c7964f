// The instance lock: one holder at a time, from any thread or process, never a wait;
// names apart do not meet; the system lets the lock go with a holder that dies; nothing
// another user plants in the shared folders switches it off. Every name carries the
// test process's id, so parallel test processes never meet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/instance_lock.h"
#include "tests/support/sim_fixture.h"

namespace {

using platform::InstanceLock;
using State = InstanceLock::State;
using testing_support::TempDir;

std::string LockName(const std::string& what) {
#ifdef _WIN32
  return "qvtest-" + std::to_string(::_getpid()) + "-" + what;
#else
  return "qvtest-" + std::to_string(::getpid()) + "-" + what;
#endif
}

TEST(InstanceLockTest, ASecondHolderIsRefusedAtOnceUntilTheFirstLetsGo) {
  const std::string name = LockName("second");
  InstanceLock first = InstanceLock::TryAcquire(name);
  ASSERT_EQ(first.state(), State::kHeld) << first.Reason();

  // The same thread (two runs of one dialog) and another thread (two runs of a batch).
  EXPECT_EQ(InstanceLock::TryAcquire(name).state(), State::kBusy);
  State fromThread = State::kNone;
  std::thread([&] { fromThread = InstanceLock::TryAcquire(name).state(); }).join();
  EXPECT_EQ(fromThread, State::kBusy);

  first.Release();
  EXPECT_EQ(first.state(), State::kNone);
  InstanceLock again = InstanceLock::TryAcquire(name);
  EXPECT_EQ(again.state(), State::kHeld);
  // A refused attempt took nothing: the holder still holds, the name is still taken.
  EXPECT_EQ(InstanceLock::TryAcquire(name).state(), State::kBusy);
}

TEST(InstanceLockTest, LocksOfDifferentNamesDoNotMeet) {
  InstanceLock a = InstanceLock::TryAcquire(LockName("127.0.0.5"));
  InstanceLock b = InstanceLock::TryAcquire(LockName("127.0.0.6"));
  EXPECT_EQ(a.state(), State::kHeld) << a.Reason();
  EXPECT_EQ(b.state(), State::kHeld) << b.Reason();
}

TEST(InstanceLockTest, AMovedLockStaysHeldUntilItsLastOwnerGoes) {
  const std::string name = LockName("moved");
  InstanceLock outer;
  {
    InstanceLock inner = InstanceLock::TryAcquire(name);
    ASSERT_TRUE(inner.Held());
    outer = std::move(inner);
    EXPECT_EQ(inner.state(), State::kNone);  // NOLINT(bugprone-use-after-move)
  }  // the moved-from lock goes and must not let go of what it gave away
  EXPECT_TRUE(outer.Held());
  EXPECT_EQ(InstanceLock::TryAcquire(name).state(), State::kBusy);
  // Assigning over a held lock lets go of the old one.
  outer = InstanceLock::TryAcquire(LockName("other"));
  EXPECT_TRUE(outer.Held());
  EXPECT_TRUE(InstanceLock::TryAcquire(name).Held());
}

TEST(InstanceLockTest, NamesThatCouldLeadElsewhereAreRefused) {
  for (const char* name : {"", ".", "..", "../x", "a/b", "a\\b", "Global\\x", "a b", "a:b"}) {
    SCOPED_TRACE(name);
    InstanceLock lock = InstanceLock::TryAcquire(name);
    EXPECT_EQ(lock.state(), State::kUnavailable);
    EXPECT_FALSE(lock.Reason().empty());
  }
}

#ifndef _WIN32

// Runs `child` in a forked process and returns its exit status (-1 when killed).
template <typename Child>
int InChild(Child child) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(child());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InstanceLockTest, ALockOfAKilledProcessDoesNotBlock) {
  const std::string name = LockName("killed");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    InstanceLock lock = InstanceLock::TryAcquire(name);
    const char held = lock.Held() ? 'y' : 'n';
    if (::write(ready[1], &held, 1) != 1) ::_exit(2);
    for (;;) ::pause();  // holds the lock until it is killed
  }
  ::close(ready[1]);
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(held, 'y');
  // Another process holds it: refused here as well.
  EXPECT_EQ(InstanceLock::TryAcquire(name).state(), State::kBusy);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // The lock went with its holder.
  InstanceLock after = InstanceLock::TryAcquire(name);
  EXPECT_EQ(after.state(), State::kHeld) << after.Reason();
}

// Another user's run meets the same lock: refused while root's run holds it, taken
// once root's has let it go.
TEST(InstanceLockTest, AnotherUsersRunMeetsTheSameLock) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  const std::string name = LockName("shared");
  InstanceLock root = InstanceLock::TryAcquire(name);
  ASSERT_TRUE(root.Held()) << root.Reason();
  auto asNobody = [&] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 10;
    return static_cast<int>(InstanceLock::TryAcquire(name).state());
  };
  EXPECT_EQ(InChild(asNobody), static_cast<int>(State::kBusy));
  root.Release();
  EXPECT_EQ(InChild(asNobody), static_cast<int>(State::kHeld));
}

// The PC's shared folder for lock files: world-writable and sticky, so any local user
// can make things in it under any name.
std::string SharedLockFolder() {
  for (const char* folder : {"/run/lock", "/var/lock", "/tmp"}) {
    struct stat info{};
    if (::stat(folder, &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_IWOTH) &&
        (info.st_mode & S_ISVTX))
      return folder;
  }
  return "/tmp";
}

// Whatever another user plants where a file under the lock's name would stand in the
// shared folder (a folder, a FIFO, a dangling link, a file of their own that nobody
// else may open) neither keeps a run from taking the lock nor lets a second run take
// it beside the first, in the same process or in another. Run as root, the runs play
// a user other than the planter, as an engineer's run would be.
TEST(InstanceLockTest, NothingPlantedInTheSharedFolderSwitchesTheLockOff) {
  struct Row {
    const char* name;
    int (*plant)(const std::string& path);  // 0 when planted
  } rows[] = {
      {"folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0755); }},
      // Opening a FIFO for reading waits for a writer that never comes.
      {"fifo", [](const std::string& path) { return ::mkfifo(path.c_str(), 0644); }},
      {"dangling link",
       [](const std::string& path) { return ::symlink("/nonexistent/qvtest", path.c_str()); }},
      {"another user's private file",
       [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
         if (fd < 0) return -1;
         const int owned = ::geteuid() == 0 ? ::fchown(fd, 65533, 65533) : 0;
         ::close(fd);
         return owned;
       }},
  };
  const std::string folder = SharedLockFolder();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string name = LockName(std::string("planted-") + row.name[0] + row.name[1]);
    const std::string planted = folder + "/" + name + ".lock";
    ASSERT_EQ(row.plant(planted), 0) << planted;
    // 0: the first run holds it, a second in the same process and one in another
    // process are refused as busy; otherwise the step that went wrong.
    const int result = InChild([&] {
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 10;
      InstanceLock first = InstanceLock::TryAcquire(name);
      if (!first.Held()) return 1;
      if (InstanceLock::TryAcquire(name).state() != State::kBusy) return 2;
      if (InChild([&] { return static_cast<int>(InstanceLock::TryAcquire(name).state()); }) !=
          static_cast<int>(State::kBusy))
        return 3;
      return 0;
    });
    if (::rmdir(planted.c_str()) != 0) ::unlink(planted.c_str());
    EXPECT_EQ(result, 0) << "1: not taken, 2: a second holder in the process, 3: in another";
  }
}

// Every session and user of the PC meets at one lock, whatever its environment names:
// a desktop session's $XDG_RUNTIME_DIR and $TMPDIR, a cron job's or an ssh shell's
// without them.
TEST(InstanceLockTest, OneLockWhateverTheEnvironment) {
  TempDir runtime, temp;
  struct Row {
    const char* name;
    const char* runtime;  // nullptr: unset
    const char* tmpdir;   // nullptr: unset
  } rows[] = {
      {"desktop session", runtime.path().c_str(), temp.path().c_str()},
      {"ssh shell", nullptr, nullptr},
      {"only a temporary folder", nullptr, temp.path().c_str()},
      {"only a runtime folder", runtime.path().c_str(), nullptr},
  };
  const auto set = [](const char* name, const char* value) {
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  };
  const std::string name = LockName("where");
  InstanceLock held = InstanceLock::TryAcquire(name);
  ASSERT_TRUE(held.Held()) << held.Reason();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(InChild([&] {
                set("XDG_RUNTIME_DIR", row.runtime);
                set("TMPDIR", row.tmpdir);
                return static_cast<int>(InstanceLock::TryAcquire(name).state());
              }),
              static_cast<int>(State::kBusy));
  }
}

#endif  // !_WIN32

}  // namespace
