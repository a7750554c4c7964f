// GetTickCount64 for every Windows the programs start on.
//
// The C++ threads of mingw-w64's posix thread model come from its winpthreads
// library, which is built for Windows Vista and later and imports GetTickCount64 from
// KERNEL32 for its timed waits. Windows XP and Server 2003 have no such export, and
// the loader refuses to start a program with an import it cannot resolve. Those are
// exactly the PCs on which the upgrade takes the FTP path.
//
// An import is reached through a pointer named __imp_<function> (decorated on 32-bit
// x86: tick_count.h), which the import library of KERNEL32 would define. This object defines that pointer itself, so the
// linker never takes the KERNEL32 import: winpthreads (and anything else declaring
// GetTickCount64 as a DLL import) calls TickCount64 below, which uses the system's
// GetTickCount64 where kernel32 exports it and otherwise extends GetTickCount.
//
// The object must be on every program's link line before the libraries (an archive
// member would only be taken once something asks for the symbol, by which time the
// import library has answered): platform/CMakeLists.txt links it as an object into
// everything that uses the platform layer. tests/win32/xp_imports.sh checks that no
// program imports GetTickCount64 or another call Windows XP lacks.
#include "platform/win32/windows_api.h"

#include <atomic>
#include <cstdint>

#include "platform/win32/tick_count.h"

namespace platform::win32 {

ULONGLONG WINAPI TickCountFromGetTickCount() {
  // Wrap state of GetTickCount, used only where kernel32 has no GetTickCount64.
  static std::atomic<std::uint64_t> state{0};
  return ExtendTickCount(state, [] { return ::GetTickCount(); });
}

}  // namespace platform::win32

namespace {

using TickCount64Function = ULONGLONG(WINAPI*)();

TickCount64Function Resolve() {
  // Looked up by name: a direct call would go through the pointer defined below.
  FARPROC system = ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "GetTickCount64");
  if (system == nullptr) return &platform::win32::TickCountFromGetTickCount;
  return reinterpret_cast<TickCount64Function>(reinterpret_cast<void*>(system));
}

ULONGLONG WINAPI TickCount64() {
  // Every thread resolves to the same function, so a race on the first calls only
  // repeats the lookup.
  static std::atomic<TickCount64Function> resolved{nullptr};
  TickCount64Function f = resolved.load(std::memory_order_acquire);
  if (f == nullptr) {
    f = Resolve();
    resolved.store(f, std::memory_order_release);
  }
  return f();
}

}  // namespace

// The import slot of GetTickCount64 (its name: tick_count.h).
extern TickCount64Function const qvGetTickCount64Slot __asm__(QV_GET_TICK_COUNT_64_SLOT);
TickCount64Function const qvGetTickCount64Slot = &TickCount64;
