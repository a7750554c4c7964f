// The instance lock: one holder at a time, from any thread or process, never a wait;
// names apart do not meet; the system lets the lock go with a holder that dies. The
// lock files live in a runtime folder of each test's own, so parallel test processes
// never meet either.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/files.h"
#include "platform/instance_lock.h"
#include "tests/support/sim_fixture.h"

namespace {

using platform::InstanceLock;
using State = InstanceLock::State;
using testing_support::TempDir;

#ifndef _WIN32
// Puts the lock files into a folder of the test's own for the life of the guard.
class RuntimeFolder {
 public:
  RuntimeFolder() { platform::SetInstanceLockFolderForTests(dir_.path()); }
  ~RuntimeFolder() { platform::SetInstanceLockFolderForTests(""); }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};
#else
// Windows has one namespace for the whole PC: the names carry the process id, and
// there is no folder to point anywhere.
struct RuntimeFolder {
  RuntimeFolder() = default;
  ~RuntimeFolder() {}  // NOLINT: user-provided, so a guard that does nothing is no unused variable
};
#endif

std::string LockName(const std::string& what) {
#ifdef _WIN32
  return "qvtest-" + std::to_string(::_getpid()) + "-" + what;
#else
  return "qvtest-" + std::to_string(::getpid()) + "-" + what;
#endif
}

TEST(InstanceLockTest, ASecondHolderIsRefusedAtOnceUntilTheFirstLetsGo) {
  RuntimeFolder folder;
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
  RuntimeFolder folder;
  InstanceLock a = InstanceLock::TryAcquire(LockName("127.0.0.5"));
  InstanceLock b = InstanceLock::TryAcquire(LockName("127.0.0.6"));
  EXPECT_EQ(a.state(), State::kHeld) << a.Reason();
  EXPECT_EQ(b.state(), State::kHeld) << b.Reason();
}

TEST(InstanceLockTest, AMovedLockStaysHeldUntilItsLastOwnerGoes) {
  RuntimeFolder folder;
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
  RuntimeFolder folder;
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
  RuntimeFolder folder;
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
  // The file is still there; the lock went with its holder.
  struct stat info{};
  EXPECT_EQ(::stat((folder.path() + "/" + name + ".lock").c_str(), &info), 0);
  InstanceLock after = InstanceLock::TryAcquire(name);
  EXPECT_EQ(after.state(), State::kHeld) << after.Reason();
}

TEST(InstanceLockTest, AnotherUsersLockFileInAStickyFolderIsLockedWithoutWriting) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  // A shared temporary folder: world-writable and sticky, the lock file made by
  // root's run and readable by all, but writable by root alone.
  RuntimeFolder folder;
  ASSERT_EQ(::chmod(folder.path().c_str(), 01777), 0);
  const std::string name = LockName("shared");
  InstanceLock root = InstanceLock::TryAcquire(name);
  ASSERT_TRUE(root.Held()) << root.Reason();
  struct stat info{};
  ASSERT_EQ(::stat(root.Where().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  // Another user's run sees the lock busy while root holds it, and takes it after.
  auto asNobody = [&] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 10;
    return static_cast<int>(InstanceLock::TryAcquire(name).state());
  };
  EXPECT_EQ(InChild(asNobody), static_cast<int>(State::kBusy));
  root.Release();
  EXPECT_EQ(InChild(asNobody), static_cast<int>(State::kHeld));
}

TEST(InstanceLockTest, SomethingOtherThanAFileUnderTheNameIsRefusedWithoutWaiting) {
  RuntimeFolder folder;
  struct Row {
    const char* name;
    void (*plant)(const std::string& path);
  } rows[] = {
      {"symlink", [](const std::string& path) { ASSERT_EQ(::symlink("/etc/passwd", path.c_str()), 0); }},
      // Opening a FIFO for reading would wait for a writer that never comes.
      {"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
      {"folder", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string name = LockName(row.name);
    row.plant(folder.path() + "/" + name + ".lock");
    InstanceLock lock = InstanceLock::TryAcquire(name);
    EXPECT_EQ(lock.state(), State::kUnavailable);
    EXPECT_FALSE(lock.Reason().empty());
  }
}

// Every session and user of the PC meets at one folder, whatever its environment
// names: a desktop session's $XDG_RUNTIME_DIR and $TMPDIR, a cron job's or an ssh
// shell's without them. The folder is one that every user can make files in and
// none can take another's from.
TEST(InstanceLockTest, OneFolderWhateverTheEnvironment) {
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
  std::string first;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    set("XDG_RUNTIME_DIR", row.runtime);
    set("TMPDIR", row.tmpdir);
    InstanceLock lock = InstanceLock::TryAcquire(name);
    ASSERT_TRUE(lock.Held()) << lock.Reason();
    if (first.empty()) first = lock.Where();
    EXPECT_EQ(lock.Where(), first);
    const std::string folder = platform::FolderOf(lock.Where());
    struct stat info{};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    EXPECT_EQ(info.st_mode & (S_IWOTH | S_ISVTX), static_cast<mode_t>(S_IWOTH | S_ISVTX)) << folder;
  }
  ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("TMPDIR");
  // The PC's folder keeps the (empty) file; this test's own name is removed again.
  platform::RemoveFile(first);
}

#endif  // !_WIN32

}  // namespace
