// The part of a child program's handle that is the same on every system: its end
// with the object, and moving it. Starting and stopping it is in posix/process.cpp
// and win32/process.cpp.
#include "platform/process.h"

namespace platform {

ChildProcess::~ChildProcess() { Stop(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), handle_(other.handle_) {
  other.pid_ = -1;
  other.handle_ = 0;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Stop();
    pid_ = other.pid_;
    handle_ = other.handle_;
    other.pid_ = -1;
    other.handle_ = 0;
  }
  return *this;
}

}  // namespace platform
