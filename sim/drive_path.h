// Instrument paths on the simulated flash drive "/F0:", as pure functions: both
// services (the command port and the FTP server) resolve every path a client names
// through these, so one set of rules decides what lies on the drive.
//
// A path is refused when it holds a control character (below 0x20, or 0x7F): a NUL
// would cut the local path short where the system reads it ("/F0:/..<NUL>" would
// name the drive folder's parent), and a CR, LF or other control character has no
// place in a name on the drive.
#pragma once

#include <optional>
#include <string>

namespace sim {

// The drive's root as the instrument names it.
inline constexpr const char* kDriveRoot = "/F0:";

// True when `text` holds no control character.
bool IsPrintablePath(const std::string& text);

// An absolute instrument path with "." and empty parts dropped and ".." taken back,
// as "/F0:" (the root) or "/F0:/A/B"; nothing when the path does not begin with
// "/F0:" (followed by "/" or nothing), climbs above the root, or holds a control
// character.
std::optional<std::string> NormalisePath(const std::string& path);

// The absolute instrument path that a client's argument names: an argument that
// begins with "/" is absolute, any other one lies below `current` (itself an
// instrument path). Nothing when the result is no path on the drive, as above.
std::optional<std::string> ResolvePath(const std::string& current, const std::string& argument);

// The local path of a normalised instrument path below the folder that holds the
// drive: "/F0:" is `driveFolder` itself, "/F0:/A/B" is `driveFolder` + "/A/B".
std::string LocalPath(const std::string& driveFolder, const std::string& normalised);

// Temporary files: a file is received under a temporary name beside its target and
// renamed onto it only when all of it has arrived, so an aborted transfer never
// leaves a partial file or costs an existing one. The temporary name is short
// (whatever the target's length, it fits wherever the target does) and begins
// with this prefix; catalogs leave such entries out, and no client may name one.
inline constexpr const char* kTemporaryPrefix = ".qv450-receiving-";
// The temporary name number `serial` for a file received into `folder` (local).
std::string TemporaryPath(const std::string& localFolder, unsigned long long serial);
bool IsTemporaryName(const std::string& name);

}  // namespace sim
