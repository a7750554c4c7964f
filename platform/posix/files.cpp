#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// The canonical path of `path` ("" when it cannot be resolved).
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// True when the link at `linkPath` leads to `folder` itself or to a folder above it:
// following it would walk the same tree again and again.
bool LinksBackUp(const std::string& folder, const std::string& linkPath) {
  struct stat st {};
  if (::lstat(linkPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  const std::string target = RealPath(linkPath);
  const std::string here = RealPath(folder);
  if (target.empty() || here.empty()) return false;
  return here == target || target == "/" ||
         (here.size() > target.size() && here.compare(0, target.size(), target) == 0 &&
          here[target.size()] == '/');
}

}  // namespace

bool ListDirectory(const std::string& folder, std::vector<DirEntry>& entries) {
  entries.clear();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (dirent* d = ::readdir(dir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    DirEntry entry;
    entry.name = d->d_name;
    // Most file systems say in the entry itself what it is. A folder then needs no
    // further look, and a file only its size, taken relative to the open folder; only
    // a link or an entry of unknown type is resolved by its path. (The simulated
    // instrument lists a folder for every catalog query: a folder of 500 entries,
    // each looked up by path twice, cost a millisecond a query.)
    if (d->d_type == DT_DIR) {
      entry.isDirectory = true;
      entries.push_back(std::move(entry));
      continue;
    }
    struct stat st {};
    if (d->d_type == DT_REG) {
      // An entry that vanished since readdir is passed over.
      if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    } else {
      const std::string path = JoinPath(folder, entry.name);
      if (::stat(path.c_str(), &st) != 0) {
        // A link whose target is gone stays in the list as an (unreadable) file, so
        // that sending it fails with a message instead of the package silently
        // missing a file. An entry that vanished since readdir is passed over.
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) entries.push_back(entry);
        continue;
      }
      entry.isDirectory = S_ISDIR(st.st_mode);
      // Links are followed like the folders and files they lead to, except a link
      // back to this folder or one above it, which would never end.
      if (entry.isDirectory && LinksBackUp(folder, path)) continue;
    }
    if (!entry.isDirectory) {
      auto size = static_cast<std::uint64_t>(st.st_size);
      entry.sizeLow = static_cast<std::uint32_t>(size & 0xFFFFFFFFu);
      entry.sizeHigh = static_cast<std::uint32_t>(size >> 32);
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return true;
}

bool FileSize(const std::string& path, std::uint64_t& size) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  return true;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string UserDataFolder() {
  // The XDG base directories: a relative $XDG_DATA_HOME is to be ignored.
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return data;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share";
  return {};
}

InputFile::~InputFile() { Close(); }

InputFile::InputFile(InputFile&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Close();
    file_ = other.file_;
    other.file_ = nullptr;
  }
  return *this;
}

bool InputFile::Open(const std::string& path) {
  Close();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  file_ = std::fopen(path.c_str(), "rb");
  return file_ != nullptr;
}

long InputFile::Read(void* buffer, std::size_t size) {
  if (file_ == nullptr) return -1;
  std::size_t n = std::fread(buffer, 1, size, file_);
  if (n < size && std::ferror(file_)) return -1;
  return static_cast<long>(n);
}

void InputFile::Close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

}  // namespace platform
