// The instance lock on Linux: a Unix socket bound to an address in the abstract
// namespace, "@NAME" (the name after a leading zero byte, no file behind it).
//
// Binding is the test and the taking in one step: the kernel lets one socket at a time
// have an address, and a second bind of the name fails with EADDRINUSE, from another
// process or from another socket of this one (two runs of a batch). The socket is
// never listened on or connected: it is held, and its address is let go when it is
// closed, by Release or by the kernel when the process ends in any way (a crash,
// kill -9).
//
// Nothing in the file system plays a part. A lock file in the PC's shared folder for
// lock files could be switched off by any local user: a folder, a FIFO, a link or a
// file of their own that nobody else may open, planted under its name, kept every run
// from taking the lock at all. An abstract name cannot be planted, removed or made
// unreadable; another user can at most hold it, which refuses runs (the safe side)
// but never lets two of them write one instrument at once.
//
// The abstract namespace is one per network namespace: every run of the PC shares the
// system's, while a process in a network namespace of its own (a container, a test
// under `unshare -n`) has its own names.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <system_error>

#include "platform/instance_lock.h"

#ifndef __linux__
#error "the POSIX instance lock needs Linux's abstract Unix socket names"
#endif

namespace platform {
namespace {

std::string SystemReason(int error) { return std::generic_category().message(error); }

}  // namespace

void InstanceLock::AcquireOnSystem(const std::string& name) {
  where_ = "@" + name;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path[0] stays 0: the name that follows it is abstract (no terminating zero;
  // the address's length ends it).
  if (name.size() + 1 > sizeof address.sun_path)
    return Fail(State::kUnavailable, "the name is too long for a socket address");
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(State::kUnavailable, SystemReason(errno));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EADDRINUSE) return Fail(State::kBusy);
    return Fail(State::kUnavailable, SystemReason(error));
  }
  state_ = State::kHeld;
  handle_ = fd;
}

void InstanceLock::Release() {
  // Closing the socket frees its address at once.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  if (state_ == State::kHeld) state_ = State::kNone;
}

}  // namespace platform
