// The operating-system version record. Major version 5 or lower makes the upgrade
// store files through the instrument's FTP server; 6 or higher writes them as
// "mmem:data" blocks on the command port.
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

// Makes GetVersionEx report another major version process-wide; a negative value
// makes GetVersionEx fail. Restore with kDefaultMajorVersion. A run sets its own
// (RunContext::SetReportedMajorVersion, the terminal front end's --transfer option),
// which wins on the run's threads.
inline constexpr int kDefaultMajorVersion = 10;
void SetReportedMajorVersion(int major);

// The system the program runs on, as one line for a log: its name, release and
// machine ("Linux 6.1.0-18-amd64 x86_64"; on Windows also the version GetVersionExA
// reports to this program, which chooses the transfer path: "Windows 10.0.19045 x64,
// reports 6.2"); "unknown" when the system does not say.
std::string OsDescription();

}  // namespace platform
