// The simulator's path resolution on any current directory and argument: whatever a
// client names, the result is a clean path on the drive, or nothing.
#include <cstdint>
#include <string>

#include "sim/drive_path.h"

namespace {

void CheckNormalised(const std::string& path) {
  // "/F0:" alone or followed by "/NAME" parts; no empty part, ".", "..", control
  // character or temporary name in it.
  if (path.rfind(sim::kDriveRoot, 0) != 0) __builtin_trap();
  if (!sim::IsPrintablePath(path)) __builtin_trap();
  const std::string rest = path.substr(4);
  if (rest.empty()) return;
  if (rest[0] != '/' || rest.back() == '/') __builtin_trap();
  std::size_t pos = 1;
  for (;;) {
    const std::size_t next = rest.find('/', pos);
    const std::string part = rest.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    if (part.empty() || part == "." || part == ".." || sim::IsTemporaryName(part)) __builtin_trap();
    if (next == std::string::npos) break;
    pos = next + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // "CURRENT\nARGUMENT", or an argument alone below the root.
  const std::size_t split = input.find('\n');
  const std::string current = split == std::string::npos ? "/F0:" : input.substr(0, split);
  const std::string argument = split == std::string::npos ? input : input.substr(split + 1);

  const auto normalised = sim::NormalisePath(input);
  if (normalised) {
    CheckNormalised(*normalised);
    if (sim::NormalisePath(*normalised) != normalised) __builtin_trap();  // stable
    const std::string local = sim::LocalPath("/drive", *normalised);
    if (local.rfind("/drive", 0) != 0 || local.find('\0') != std::string::npos) __builtin_trap();
  }
  if (const auto resolved = sim::ResolvePath(current, argument)) {
    CheckNormalised(*resolved);
    // Only a clean argument gives a path, and a relative one only below a clean
    // current directory.
    const bool absolute = !argument.empty() && argument[0] == '/';
    if (!sim::IsPrintablePath(argument) || (!absolute && !sim::IsPrintablePath(current)))
      __builtin_trap();
  }
  return 0;
}
