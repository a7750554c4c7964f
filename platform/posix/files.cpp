#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace platform {
namespace {

thread_local int t_lastError = 0;

bool Fail(int err) {
  t_lastError = err;
  return false;
}

void SetSize(DirEntry& entry, const struct stat& st) {
  auto size = static_cast<std::uint64_t>(st.st_size);
  entry.sizeLow = static_cast<std::uint32_t>(size & 0xFFFFFFFFu);
  entry.sizeHigh = static_cast<std::uint32_t>(size >> 32);
}

// Closes the enumeration on every way out of a listing.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

bool ListDirectory(const std::string& folder, std::vector<DirEntry>& entries, FolderId* id) {
  entries.clear();
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return Fail(errno);
  if (id != nullptr) {
    struct stat st {};
    if (::fstat(::dirfd(dir.get()), &st) != 0) return Fail(errno);
    *id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }
  for (;;) {
    errno = 0;
    dirent* d = ::readdir(dir.get());
    if (d == nullptr) break;
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    DirEntry entry;
    entry.name = d->d_name;
    entry.isLink = d->d_type == DT_LNK;
    // Most file systems say in the entry itself what it is. A folder then needs no
    // further look, and a file only its size, taken relative to the open folder; only
    // a link or an entry of unknown type is resolved, relative to the folder too.
    // (The simulated instrument lists a folder for every catalog query: a folder of
    // 500 entries, each looked up by path twice, cost a millisecond a query.)
    if (d->d_type == DT_DIR) {
      entry.isDirectory = true;
      entry.isFile = false;
      entries.push_back(std::move(entry));
      continue;
    }
    struct stat st {};
    const int flags = d->d_type == DT_REG ? AT_SYMLINK_NOFOLLOW : 0;
    if (::fstatat(::dirfd(dir.get()), d->d_name, &st, flags) != 0) {
      const int err = errno;
      struct stat link {};
      if (err == ENOENT &&
          ::fstatat(::dirfd(dir.get()), d->d_name, &link, AT_SYMLINK_NOFOLLOW) == 0) {
        // A link whose target is gone: an entry of the package that cannot be sent.
        entry.isFile = false;
        entries.push_back(std::move(entry));
      } else if (err != ENOENT) {
        // No search permission on the folder, for one: the entry is there, but what
        // it is cannot be told.
        return Fail(err);
      }
      // ENOENT without a link: the entry vanished since readdir, and is passed over.
      continue;
    }
    if (d->d_type == DT_UNKNOWN) {
      struct stat link {};
      entry.isLink = ::fstatat(::dirfd(dir.get()), d->d_name, &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISLNK(link.st_mode);
    }
    entry.isDirectory = S_ISDIR(st.st_mode);
    entry.isFile = S_ISREG(st.st_mode);
    if (entry.isFile) SetSize(entry, st);
    entries.push_back(std::move(entry));
  }
  if (errno != 0) return Fail(errno);
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return true;
}

PathKind KindOfPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT ? PathKind::kMissing : PathKind::kUnreadable;
  if (S_ISDIR(st.st_mode)) return PathKind::kFolder;
  return S_ISREG(st.st_mode) ? PathKind::kFile : PathKind::kOther;
}

std::string LastFileError() { return std::strerror(t_lastError); }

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

std::string UserStateFolder() {
  // As UserDataFolder: a relative $XDG_STATE_HOME is to be ignored.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return state;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state";
  return {};
}

bool InputFile::Open(const std::string& path) {
  Close();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(errno);
  if (!S_ISREG(st.st_mode)) return Fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  file_ = std::fopen(path.c_str(), "rb");
  return file_ != nullptr || Fail(errno);
}

// rename() replaces an existing file atomically.
bool RenameOver(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  t_lastError = errno;
  return false;
}

std::FILE* OpenForAppending(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  errno = 0;
  return std::fopen(path.c_str(), "ab");
}

std::FILE* OpenForWriting(const std::string& path) { return std::fopen(path.c_str(), "wb"); }

bool RemoveFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

bool MakeFolders(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return !error || Fail(error.value());
}

std::FILE* CreateNewFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    const int err = errno;
    ::close(fd);
    ::unlink(path.c_str());
    errno = err;
  }
  return file;
}

bool IdentityOfPath(const std::string& path, FolderId& id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(errno);
  id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

bool IdentityOfStandardStream(bool output, FolderId& id) {
  struct stat st {};
  if (::fstat(output ? STDOUT_FILENO : STDERR_FILENO, &st) != 0) return Fail(errno);
  id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

std::string LinkTarget(const std::string& path) {
  // The system itself gives up after 40 links in a row; a loop ends there too.
  std::string current = path;
  for (int links = 0; links < 40; ++links) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) break;
    target.resize(static_cast<std::size_t>(n));
    // A relative link is read from the folder that holds it.
    const std::size_t slash = current.rfind('/');
    if (target[0] != '/' && slash != std::string::npos)
      target = current.substr(0, slash + 1) + target;
    current = target;
  }
  return current;
}

}  // namespace platform
