// The instance lock on POSIX systems: flock() on an empty file in the PC's folder for
// lock files.
//
// flock() belongs to the open file description, not to the process: two opens of the
// file in one process (two runs of a batch) exclude each other as two processes do,
// and the kernel lets the lock go when the last descriptor closes, a killed process's
// included. The file itself is never removed: removing it while another process has
// it open would let a third take a lock on a new file beside a lock still held.
//
// The folder is shared by every user and sticky. The file may already
// exist and belong to another user, so it is opened without O_CREAT first (with
// fs.protected_regular an O_CREAT open of another user's file there fails even when
// its mode allows reading) and read-only (flock needs no write access); it is made
// only when missing, readable by everyone, so that another user's run can lock it
// too. Symbolic links are not followed, and anything but a regular file is refused
// (opening a FIFO planted under the name would otherwise block).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/instance_lock.h"

namespace platform {
namespace {

std::string SystemReason(int error) { return std::generic_category().message(error); }

// A folder that every user of the PC may make files in, and none may remove or
// replace another's: world-writable and sticky.
bool SharedFolder(const char* folder) {
  struct stat info{};
  return ::stat(folder, &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_IWOTH) != 0 &&
         (info.st_mode & S_ISVTX) != 0;
}

std::mutex g_folderMutex;
std::string g_folderForTests;

}  // namespace

std::string InstanceLockFolder() {
  {
    std::lock_guard<std::mutex> lock(g_folderMutex);
    if (!g_folderForTests.empty()) return g_folderForTests;
  }
  // One folder for the whole PC, whatever the environment of the process says: a
  // dialog started from a desktop session ($XDG_RUNTIME_DIR set, a $TMPDIR of its
  // own) and a run from cron or an ssh shell must meet at the same file. The
  // system's folder for lock files comes first; /tmp serves where it is missing.
  for (const char* folder : {"/run/lock", "/var/lock", "/tmp"})
    if (SharedFolder(folder)) return folder;
  return "/tmp";
}

void SetInstanceLockFolderForTests(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_folderMutex);
  g_folderForTests = folder;
}

namespace {

// Opens the lock file, making it when it is missing: the descriptor, or -1 with
// errno set.
int OpenLockFile(const std::string& path) {
  constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0644);
    if (fd >= 0) {
      // The umask may have taken the other users' read access away.
      ::fchmod(fd, 0644);
      return fd;
    }
    if (errno != EEXIST) return -1;  // else another run made it first: open theirs
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

void InstanceLock::AcquireOnSystem(const std::string& name) {
  where_ = InstanceLockFolder() + "/" + name + ".lock";
  const int fd = OpenLockFile(where_);
  if (fd < 0) return Fail(State::kUnavailable, SystemReason(errno));
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Fail(State::kUnavailable, "not a regular file");
  }
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return Fail(State::kBusy);
    return Fail(State::kUnavailable, SystemReason(error));
  }
  state_ = State::kHeld;
  handle_ = fd;
}

void InstanceLock::Release() {
  // Closing the only descriptor of the open file lets the flock go.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  if (state_ == State::kHeld) state_ = State::kNone;
}

}  // namespace platform
