/*
 * Reports a settable major version in a Windows-style version record and describes the running
 * system from uname(); a negative value given to SetReportedMajorVersion makes later GetVersionEx
 * calls fail.
 */
#include "platform/os_version.h"

#include <sys/utsname.h>

#include <atomic>
#include <cstring>

namespace platform {
namespace {
std::atomic<int> g_major{kDefaultMajorVersion};
}

bool GetVersionEx(OsVersionInfo& info) {
  const int major = g_major.load();
  // A size other than sizeof(OsVersionInfo) also fails, and info is then left untouched.
  if (info.dwOSVersionInfoSize != sizeof(OsVersionInfo) || major < 0) return false;
  info.dwMajorVersion = static_cast<std::uint32_t>(major);
  info.dwMinorVersion = 0;
  info.dwBuildNumber = 0;
  info.dwPlatformId = 2;
  return true;
}

void SetReportedMajorVersion(int major) { g_major.store(major); }

std::string OsDescription() {
  utsname name{};
  if (uname(&name) != 0) return "unknown";
  return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

}  // namespace platform
