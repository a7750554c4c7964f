// The operating-system version record, as the Windows call fills it. What a version
// means for an upgrade is decided above this layer (upgrade/transfer_method.h).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The extended version record, 156 bytes in all: the layout of the Windows record,
// so that a Windows back end fills it with the system's own call.
struct OsVersionInfo {
  std::uint32_t dwOSVersionInfoSize;
  std::uint32_t dwMajorVersion;
  std::uint32_t dwMinorVersion;
  std::uint32_t dwBuildNumber;
  std::uint32_t dwPlatformId;
  char szCSDVersion[128];
  std::uint16_t wServicePackMajor;
  std::uint16_t wServicePackMinor;
  std::uint16_t wSuiteMask;
  std::uint8_t wProductType;
  std::uint8_t wReserved;
};
static_assert(sizeof(OsVersionInfo) == 156);

// Fills the record; false (record untouched) when dwOSVersionInfoSize is not 156
// or the version cannot be read. This layer reports major version 10.
bool GetVersionEx(OsVersionInfo& info);

// A test facility: makes GetVersionEx report another major version process-wide (a
// negative value makes it fail), so that this layer's tests can check the record and
// a whole-program test (the Windows dialog's) can run on a version it chooses.
// Restore with kDefaultMajorVersion. Nothing in the programs calls it; a run is told
// its transfer method by its front end, or given a version reader by a test.
inline constexpr int kDefaultMajorVersion = 10;
void SetReportedMajorVersion(int major);

// The system the program runs on, as one line for a log: its name, release and
// machine ("Linux 6.1.0-18-amd64 x86_64"; on Windows also the version GetVersionExA
// reports to this program, which chooses the transfer path: "Windows 10.0.19045 x64,
// reports 6.2"); "unknown" when the system does not say.
std::string OsDescription();

}  // namespace platform
