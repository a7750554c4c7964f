// The instance lock on Windows: a named mutex "Global\NAME".
//
// The lock is the mutex's existence, not its ownership: the first CreateMutex of the
// name makes it and holds it for as long as its handle stays open; every later one
// finds it existing and lets go of its handle at once. Ownership would be the wrong
// tool here: a mutex is owned by a thread and taken again by the same thread without
// waiting, while a lock must refuse a second run on the same thread too, and may be
// let go on another thread than the one that took it. The system closes the handles
// of a process that ends in any way, so a crash leaves nothing behind.
//
// "Global\": the instrument is one for the whole PC, so a run in another session (a
// second user logged on, a remote desktop) must see the lock as well; "Local\" would
// be one per session. Mutexes may be made in the global namespace without any
// privilege. A mutex made by another user's run carries that user's security, and
// opening it is refused with ERROR_ACCESS_DENIED, which says that it exists: busy.
#include "platform/win32/windows_api.h"

#include "platform/instance_lock.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

std::string SystemReason(DWORD error) {
  wchar_t text[512] = {};
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, text, sizeof text / sizeof text[0], nullptr);
  std::string reason = win32::Utf8(text, static_cast<int>(length));
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
    reason.pop_back();
  return reason.empty() ? "error " + std::to_string(error) : reason;
}

}  // namespace

void InstanceLock::AcquireOnSystem(const std::string& name) {
  where_ = "Global\\" + name;
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, win32::Widen(where_).c_str());
  const DWORD error = ::GetLastError();
  if (mutex == nullptr) {
    if (error == ERROR_ACCESS_DENIED) return Fail(State::kBusy);
    return Fail(State::kUnavailable, SystemReason(error));
  }
  if (error == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return Fail(State::kBusy);
  }
  state_ = State::kHeld;
  handle_ = reinterpret_cast<std::intptr_t>(mutex);
}

void InstanceLock::Release() {
  // The last handle of the name gone, the mutex is gone, and the name is free.
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  if (state_ == State::kHeld) state_ = State::kNone;
}

}  // namespace platform
