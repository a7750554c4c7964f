#include "platform/instance_lock.h"

#include <utility>

namespace platform {

bool IsInstanceLockName(const std::string& name) {
  // A file name on POSIX and the part after "Global\" on Windows: no separator of
  // either system, no "." or ".." that would name a folder, nothing to quote.
  if (name.empty() || name.size() > 200 || name == "." || name == "..") return false;
  for (char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

InstanceLock InstanceLock::TryAcquire(const std::string& name) {
  InstanceLock lock;
  if (IsInstanceLockName(name))
    lock.AcquireOnSystem(name);
  else
    lock.Fail(State::kUnavailable, "not a lock name: \"" + name + "\"");
  return lock;
}

InstanceLock::~InstanceLock() { Release(); }

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : state_(std::exchange(other.state_, State::kNone)),
      where_(std::move(other.where_)),
      reason_(std::move(other.reason_)),
      handle_(std::exchange(other.handle_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    Release();
    state_ = std::exchange(other.state_, State::kNone);
    where_ = std::move(other.where_);
    reason_ = std::move(other.reason_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

}  // namespace platform
