/*
 * Decides from the text alone whether a folder is a system program folder, and so whether the
 * running program may keep files beside itself. A path is first normalised (separators and case
 * for Windows, repeated and trailing slashes). It is then matched against fixed POSIX folders and
 * /opt/NAME/bin, or for Windows against any "program files" component and the folders the
 * environment names. OwnProgramFolder applies this to the folder of ExecutablePath.
 */
#include "platform/program_folder.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/files.h"

namespace platform {
namespace {

// `path` with "\" as "/" (Windows), lower case (Windows), repeated separators as one
// and no separator at the end (a root keeps its own).
std::string Normalised(const std::string& path, PathStyle style) {
  std::string out;
  for (char c : path) {
    if (style == PathStyle::kWindows) {
      if (c == '\\') c = '/';
      // The cast to unsigned char keeps bytes above 127 valid for tolower. For example "C:\Program
      // Files\\App\" becomes "c:/program files/app".
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool IsPosixSystemFolder(const std::string& folder) {
  static const char* const kFolders[] = {"/bin",           "/sbin",     "/usr/bin",
                                         "/usr/sbin",      "/usr/local/bin",
                                         "/usr/local/sbin", "/usr/games", "/usr/local/games"};
  for (const char* system : kFolders)
    if (folder == system) return true;
  // /opt/NAME/bin: where a package for /opt keeps its programs.
  const std::string opt = "/opt/";
  const std::string bin = "/bin";
  // The size test requires a non-empty NAME: "/opt/bin" (8 characters, not more than 9) fails.
  // "/opt/x/bin" gives the name "x" and counts.
  if (folder.size() > opt.size() + bin.size() && folder.compare(0, opt.size(), opt) == 0 &&
      folder.compare(folder.size() - bin.size(), bin.size(), bin) == 0) {
    const std::string name = folder.substr(opt.size(), folder.size() - opt.size() - bin.size());
    // "/opt/a/b/bin" gives the name "a/b", which holds a slash and so does not count.
    return name.find('/') == std::string::npos;
  }
  return false;
}

bool IsWindowsSystemFolder(const std::string& folder,
                           const std::vector<std::string>& programFilesFolders) {
  // A component named as the English system folders.
  std::size_t start = 0;
  // `<=` lets the part after the last slash be checked too. "d:/tools/program files/app" yields
  // "d:", "tools", "program files" and "app", so it matches at any depth.
  while (start <= folder.size()) {
    std::size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    const std::string part = folder.substr(start, end - start);
    if (part == "program files" || part == "program files (x86)") return true;
    start = end + 1;
  }
  // At or below a folder the system names.
  for (const std::string& named : programFilesFolders) {
    // Each named folder is normalised the same way, so "C:\Programme\" compares as "c:/programme".
    const std::string root = Normalised(named, PathStyle::kWindows);
    // An empty or root name would match every folder.
    if (root.empty() || root == "/") continue;
    // The boundary test keeps root "c:/programme" from matching "c:/programmeextra".
    if (folder.compare(0, root.size(), root) == 0 &&
        (folder.size() == root.size() || folder[root.size()] == '/'))
      return true;
  }
  return false;
}

}  // namespace

bool IsSystemProgramFolder(const std::string& folder, PathStyle style,
                           const std::vector<std::string>& programFilesFolders) {
  const std::string normalised = Normalised(folder, style);
  // An empty path is never a system folder.
  if (normalised.empty()) return false;
  return style == PathStyle::kPosix ? IsPosixSystemFolder(normalised)
                                    : IsWindowsSystemFolder(normalised, programFilesFolders);
}

bool IsSystemProgramFolder(const std::string& folder) {
#ifdef _WIN32
  std::vector<std::string> named;
  // Unset or empty variables add nothing.
  for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"})
    if (const char* value = std::getenv(variable); value != nullptr && value[0] != '\0')
      named.emplace_back(value);
  return IsSystemProgramFolder(folder, PathStyle::kWindows, named);
#else
  return IsSystemProgramFolder(folder, PathStyle::kPosix);
#endif
}

std::string OwnProgramFolder() {
  const std::string path = ExecutablePath();
  if (path.empty()) return {};
  const std::string folder = FolderOf(path);
  // A system folder gives "", the same as an unknown path, so callers keep their files elsewhere.
  return IsSystemProgramFolder(folder) ? std::string() : folder;
}

}  // namespace platform
