/*
 * Turns a client's path text into a canonical instrument path and maps it onto local files.
 * ResolvePath joins a relative argument to the current folder, NormalisePath checks the drive
 * prefix and control characters and folds the parts, and LocalPath and TemporaryPath build local
 * names. Every function is pure, with no shared state.
 */
#include "sim/drive_path.h"

#include <vector>

namespace sim {

bool IsPrintablePath(const std::string& text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool IsTemporaryName(const std::string& name) { return name.rfind(kTemporaryPrefix, 0) == 0; }

std::optional<std::string> NormalisePath(const std::string& path) {
  const std::string drive = kDriveRoot;
  if (!IsPrintablePath(path) || path.compare(0, drive.size(), drive) != 0) return std::nullopt;
  const std::string rest = path.substr(drive.size());
  // The text after "/F0:" must be empty or start with "/", so "/F0:X" is refused rather than read
  // as the root plus "X".
  if (!rest.empty() && rest[0] != '/') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos < rest.size()) {
    // Searching from pos + 1 skips the slash at pos, so each part lies between two slashes;
    // "/F0:/A//./B/.." yields A, "", ".", B, ".." and folds to "/F0:/A".
    std::size_t next = rest.find('/', pos + 1);
    std::string part = rest.substr(pos + 1, next == std::string::npos ? std::string::npos
                                                                       : next - pos - 1);
    if (part == "..") {
      // A ".." at the root refuses the whole path rather than staying at the root.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (IsTemporaryName(part)) {
      return std::nullopt;  // the simulator's own, never a client's
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    if (next == std::string::npos) break;
    pos = next;
  }
  std::string out = drive;
  for (const auto& p : parts) out += "/" + p;
  return out;
}

std::optional<std::string> ResolvePath(const std::string& current, const std::string& argument) {
  if (!argument.empty() && argument[0] == '/') return NormalisePath(argument);
  // A current folder of "/F0:/" gives a doubled slash here, which folds away as an empty part.
  return NormalisePath(current + "/" + argument);
}

std::string LocalPath(const std::string& driveFolder, const std::string& normalised) {
  // Expects a normalised path, so the "/F0:" prefix is present; "/F0:" itself maps to driveFolder.
  return driveFolder + normalised.substr(std::string(kDriveRoot).size());
}

std::string TemporaryPath(const std::string& localFolder, unsigned long long serial) {
  return localFolder + "/" + kTemporaryPrefix + std::to_string(serial);
}

}  // namespace sim
