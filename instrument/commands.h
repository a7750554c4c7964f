// The instrument's command lines on its command port (TCP 5000), all in one place:
// the queries the upgrade asks, the mass-memory directory commands, and the headers of
// the "mmem:data" block transfer and its read-back. Each is the line without its
// CR LF, which the channel adds. Everything else asks through CTCPComm's typed
// queries and never spells a command itself.
#pragma once

#include <cstdint>
#include <string>

namespace instrument::commands {

// The identity query: the maker, the model, the serial number and the firmware.
inline constexpr const char* kIdentity = "*IDN?";
// The options query: the installed options, the software version among them.
inline constexpr const char* kOptions = "*OPT?";
// The catalog of the current folder, on one line: used and free bytes, then one
// entry per item.
inline constexpr const char* kCatalog = "mmem:cat?";

// Makes `folder` (an instrument path, "/F0:/" for the drive's root) the current one;
// the instrument does not answer it.
std::string ChangeDirectory(const std::string& folder);
// Makes the folder `name` in the current folder; no answer either.
std::string MakeDirectory(const std::string& name);
// The header of a definite-length block that writes `size` bytes to `remotePath`:
// the data bytes and the CR LF follow it on the same connection.
std::string WriteBlockHeader(const std::string& remotePath, std::uint64_t size);
// Asks for the content of `remotePath`, answered by a definite-length block.
std::string ReadBack(const std::string& remotePath);

}  // namespace instrument::commands
