// Local files and folders: directory enumeration, file reading, the program's own
// folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// One entry of a directory enumeration, with its size split into 32-bit halves as
// the enumeration reports it.
struct DirEntry {
  std::string name;
  bool isDirectory = false;
  std::uint32_t sizeLow = 0;
  std::uint32_t sizeHigh = 0;
};

// Lists the entries of `folder` in byte order of their names, "." and ".." left
// out. Symbolic links count as what they lead to; a link to this folder or to one
// above it is left out (it would make a walk endless), and a link whose target is
// gone is listed as a file of size 0 that cannot be opened. Returns false when the
// folder cannot be read (missing, not a folder, no permission).
bool ListDirectory(const std::string& folder, std::vector<DirEntry>& entries);

// The size that the directory entry at `path` records: a file's length, 0 for a
// folder or anything else that is no regular file (such an entry exists, but cannot
// be opened as a file). False when there is no entry at `path`.
bool FileSize(const std::string& path, std::uint64_t& size);

// Joins a folder and a name with the local separator.
std::string JoinPath(const std::string& folder, const std::string& name);
// The local separator of folders in a path.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The full path of the running executable; "" when the system cannot tell.
std::string ExecutablePath();

// The user's own folder for application data, where a program may keep files when
// its own folder cannot be written: $XDG_DATA_HOME, or ~/.local/share, on POSIX
// systems; %APPDATA% on Windows. "" when the system names none.
std::string UserDataFolder();

// A file opened read-only in binary mode. Move-only; closes itself.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  // Reads up to size bytes: the count (0 at the end), or -1 on a read error.
  long Read(void* buffer, std::size_t size);
  void Close();

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace platform
