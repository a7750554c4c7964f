// A lock that at most one holder on this PC has at a time, named by its user (the
// run of an upgrade takes one per instrument). Taking it never waits: a lock that is
// held elsewhere, by another process or by another thread of this one, is reported
// as busy at once. The system lets it go with its holder, so a process that crashes
// or is killed leaves nothing that blocks the next holder.
//
// Nothing in the file system stands for it, so nothing a user can make there (a file,
// a folder, a FIFO, a link under some name) can keep a holder from taking it or let
// two take it at once.
//
// Linux: a Unix socket bound to the abstract address "@NAME" and held; the kernel
// lets one socket at a time have the address and frees it when the socket is closed.
// The abstract namespace is one per network namespace: all runs of a PC meet, a
// process in a network namespace of its own (a test under `unshare -n`) does not.
// Windows: a named mutex "Global\NAME", one for every session of the PC, held for as
// long as its handle is open.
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
  // Where the lock lives (the socket's abstract address "@NAME", the mutex's name);
  // "" when unknown.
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
  // The socket's descriptor (Linux) or the mutex's handle (Windows) while held.
  std::intptr_t handle_ = -1;
};

// True when `name` can name an instance lock on every system.
bool IsInstanceLockName(const std::string& name);

}  // namespace platform
