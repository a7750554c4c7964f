// A lock that at most one holder on this PC has at a time, named by its user (the
// run of an upgrade takes one per instrument). Taking it never waits: a lock that is
// held elsewhere, by another process or by another thread of this one, is reported
// as busy at once. The system lets it go with its holder, so a process that crashes
// or is killed leaves nothing that blocks the next holder.
//
// POSIX: an empty file NAME.lock in the PC's folder for lock files (the first of
// /run/lock, /var/lock and /tmp that every user can write, whatever the process's
// environment), locked with flock(). The file is made readable by all, so that
// another user's run can take the lock after this one; it stays when the lock is let
// go, its lock does not. Windows: a named mutex
// "Global\NAME", one for every session of the PC, held for as long as its handle is
// open.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace platform {

class InstanceLock {
 public:
  enum class State {
    kNone,         // nothing was asked for, or the lock was let go
    kHeld,         // this object holds the lock
    kBusy,         // another holder has it
    kUnavailable,  // the lock could not be made (see Reason)
  };

  // Tries to take the lock `name` (letters, digits, '.', '-' and '_' only) without
  // waiting. Any state but kHeld holds nothing.
  static InstanceLock TryAcquire(const std::string& name);

  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  State state() const { return state_; }
  bool Held() const { return state_ == State::kHeld; }
  // Where the lock lives (the lock file's path, the mutex's name); "" when unknown.
  const std::string& Where() const { return where_; }
  // Why the lock could not be made (kUnavailable), as the system says it.
  const std::string& Reason() const { return reason_; }
  // Lets the lock go now (the destructor does it otherwise).
  void Release();

 private:
  // The system's part of TryAcquire, for a name already checked.
  void AcquireOnSystem(const std::string& name);
  void Fail(State state, std::string reason = "") {
    state_ = state;
    reason_ = std::move(reason);
  }

  State state_ = State::kNone;
  std::string where_;
  std::string reason_;
  // The lock file's descriptor (POSIX) or the mutex's handle (Windows) while held.
  std::intptr_t handle_ = -1;
};

#ifndef _WIN32
// The folder of the lock files (POSIX).
std::string InstanceLockFolder();
// Tests only: lock files go into `folder` from now on ("" for the PC's folder again),
// so that a test can plant things under a lock's name without touching the PC's.
void SetInstanceLockFolderForTests(const std::string& folder);
#endif

// True when `name` can name an instance lock on every system.
bool IsInstanceLockName(const std::string& name);

}  // namespace platform
