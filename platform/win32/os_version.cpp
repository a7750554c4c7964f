// The Windows version as the system reports it to a program without a
// compatibility manifest: Windows XP and Server 2003 say 5.x (the upgrade then
// takes the FTP path their instruments' PCs have always used); Vista and later say
// 6.x (Windows 8.1, 10 and 11 report 6.2), which takes the block path.
#include "platform/win32/windows_api.h"

#include <atomic>
#include <cstring>
#include <string>

#include "platform/os_version.h"

namespace platform {
namespace {
// No override: the system's own answer. Tests of this layer and of the Windows
// dialog set one.
constexpr int kNoOverride = -1000;
std::atomic<int> g_major{kNoOverride};
}  // namespace

bool GetVersionEx(OsVersionInfo& info) {
  if (info.dwOSVersionInfoSize != sizeof(OsVersionInfo)) return false;
  int major = g_major.load();
  if (major == kNoOverride) {
    OSVERSIONINFOEXA system{};
    system.dwOSVersionInfoSize = sizeof system;
    static_assert(sizeof system == sizeof(OsVersionInfo));
    // GetVersionExA is deprecated in the headers in favour of the version helpers,
    // which answer other questions; the upgrade needs the reported number itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&system))) return false;
#pragma GCC diagnostic pop
    std::memcpy(&info, &system, sizeof info);
    return true;
  }
  if (major < 0) return false;
  info.dwMajorVersion = static_cast<std::uint32_t>(major);
  info.dwMinorVersion = 0;
  info.dwBuildNumber = 0;
  info.dwPlatformId = VER_PLATFORM_WIN32_NT;
  return true;
}

void SetReportedMajorVersion(int major) { g_major.store(major); }

// For the run log the true version matters, and beside it the one the program is
// told, from which the transfer path is chosen (6.2 on every Windows from 8.1 on for a
// program whose manifest declares no supportedOS): ntdll's RtlGetVersion gives the
// true one on every Windows NT; GetVersionExA stands in should it be missing.
std::string OsDescription() {
  RTL_OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  using RtlGetVersionFunction = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
  const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "RtlGetVersion")));
  if (rtlGetVersion == nullptr || rtlGetVersion(&version) != 0) {
    OSVERSIONINFOA system{};
    system.dwOSVersionInfoSize = sizeof system;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!::GetVersionExA(&system)) return "unknown";
#pragma GCC diagnostic pop
    version.dwMajorVersion = system.dwMajorVersion;
    version.dwMinorVersion = system.dwMinorVersion;
    version.dwBuildNumber = system.dwBuildNumber;
  }
  OSVERSIONINFOA told{};
  told.dwOSVersionInfoSize = sizeof told;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const bool toldKnown = ::GetVersionExA(&told) != FALSE;
#pragma GCC diagnostic pop
  SYSTEM_INFO info{};
  ::GetNativeSystemInfo(&info);
  const char* machine = info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64   ? "x64"
                        : info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL ? "x86"
                        : info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64 ? "arm64"
                                                                                      : "other";
  return "Windows " + std::to_string(version.dwMajorVersion) + "." +
         std::to_string(version.dwMinorVersion) + "." + std::to_string(version.dwBuildNumber) +
         " " + machine +
         (toldKnown ? ", reports " + std::to_string(told.dwMajorVersion) + "." +
                          std::to_string(told.dwMinorVersion)
                    : std::string(", reports no version"));
}

}  // namespace platform
