// How a run's files travel to the instrument: as "mmem:data" blocks on its command
// port, or stored through its FTP server. A run (or a batch of runs) decides the
// method once, before anything is planned or sent: the front end's choice when it
// made one, otherwise the PC's Windows version. The package plan, the file sender
// and the run's channels all read that one value.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {
struct OsVersionInfo;
}

namespace upgrade {

enum class TransferMethod { kBlock, kFtp };

// The method of a PC whose Windows reports this major version: the FTP server on
// Windows 2000, XP and Server 2003 (5) and on a version that could not be read (0),
// the PCs the instruments were first serviced from; blocks from Vista on (6 and up).
TransferMethod MethodOfMajorVersion(std::uint32_t majorVersion);

// Reads the system's version record into `record` with `readVersion` (on failure the
// record stays cleared but for its size: major version 0) and returns the method it
// gives.
using OsVersionReader = std::function<bool(platform::OsVersionInfo&)>;
TransferMethod SystemTransferMethod(platform::OsVersionInfo& record,
                                    const OsVersionReader& readVersion);
// The same with platform::GetVersionEx, for a caller that keeps no record.
TransferMethod SystemTransferMethod();

// The method's name on the command line and in a benchmark's report ("block", "ftp"),
// and the method a name gives (none for any other text).
const char* TransferMethodName(TransferMethod method);
std::optional<TransferMethod> ParseTransferMethod(const std::string& name);

}  // namespace upgrade
