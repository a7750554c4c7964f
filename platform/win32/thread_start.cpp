#include <process.h>

#include <memory>

#include "platform/thread.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

unsigned __stdcall RunBody(void* argument) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  (*body)();
  return 0;
}

}  // namespace

bool StartDetachedThread(std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  // _beginthreadex, not CreateThread: the thread uses the C run-time (streams, errno).
  const std::uintptr_t handle = _beginthreadex(nullptr, 0, RunBody, owned.get(), 0, nullptr);
  if (handle == 0) return false;
  owned.release();  // the thread owns it now
  ::CloseHandle(reinterpret_cast<HANDLE>(handle));
  return true;
}

}  // namespace platform
