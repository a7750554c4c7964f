// Local files and folders: directory enumeration, file reading, the program's own
// folder. Every path and name here is UTF-8, on every system (see code_page.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// One entry of a directory enumeration, with its size split into 32-bit halves as
// the enumeration reports it. An entry is a folder, a regular file, or neither: a
// device, a pipe, a socket, or a link whose target is gone. Such an entry exists but
// cannot be sent as a file.
struct DirEntry {
  std::string name;
  bool isDirectory = false;
  bool isFile = true;  // a regular file (or a link to one)
  bool isLink = false;  // a symbolic link (a junction or other reparse point on Windows)
  std::uint32_t sizeLow = 0;
  std::uint32_t sizeHigh = 0;
};

// The identity of a folder on this PC, whatever path leads to it: its device and
// inode on POSIX systems, its volume serial number and file index on Windows. Two
// paths with one identity are the same folder (a link, a junction or a bind mount).
struct FolderId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FolderId&) const = default;
};

// Lists the entries of `folder` in byte order of their names, "." and ".." left
// out, and gives the folder's identity in `id` when asked. Symbolic links count as
// what they lead to. Returns false when the folder cannot be read (missing, not a
// folder, no permission), or when one of its entries cannot be looked at (a folder
// that may be listed but not searched): a walk must never take an entry it could
// not see for one that is not there. LastFileError tells why.
bool ListDirectory(const std::string& folder, std::vector<DirEntry>& entries,
                   FolderId* id = nullptr);

// What lies at a path, links followed: nothing, a regular file, a folder, anything
// else, or what cannot be told (no search permission on a folder above it).
enum class PathKind { kMissing, kFile, kFolder, kOther, kUnreadable };
PathKind KindOfPath(const std::string& path);

// The system's reason for the calling thread's last failed ListDirectory or
// InputFile::Open, in its own words ("Permission denied").
std::string LastFileError();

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
// The folder of a path: the text before its last separator, when that separator is
// not its first character; the path itself otherwise. FolderOf(ExecutablePath()) is
// the program's folder, where the package and the dialog's log lie.
inline std::string FolderOf(const std::string& path) {
  const std::size_t separator = path.rfind(kPathSeparator);
  return separator != std::string::npos && separator > 0 ? path.substr(0, separator) : path;
}

// The user's own folder for application data, where a program may keep files when
// its own folder cannot be written: $XDG_DATA_HOME, or ~/.local/share, on POSIX
// systems; %APPDATA% on Windows. "" when the system names none.
std::string UserDataFolder();
// The user's own folder for state a program keeps between runs, such as logs:
// $XDG_STATE_HOME, or ~/.local/state, on POSIX systems; %APPDATA% on Windows (the
// same as UserDataFolder). "" when the system names none.
std::string UserStateFolder();

// Opens the file at `path` for appending in binary mode (the C library's "ab"),
// made if missing, after making the folders above it that are missing. Null when it
// cannot be opened, with errno telling why.
std::FILE* OpenForAppending(const std::string& path);
// Opens the file at `path` for writing in binary mode (the C library's "wb"): made if
// missing, emptied if not. Null when it cannot be opened, with errno telling why.
std::FILE* OpenForWriting(const std::string& path);
// Removes the file at `path`; false when it cannot (it may not exist).
bool RemoveFile(const std::string& path);
// Makes `folder` and the folders above it that are missing; false when it cannot.
bool MakeFolders(const std::string& folder);
// Makes a new file at `path` and opens it for writing in binary mode; null when
// anything stands at `path` already (errno EEXIST) or it cannot be made. The file
// gets the permissions a new file of the user gets.
std::FILE* CreateNewFile(const std::string& path);

// The identity of what stands at `path`, links followed (a file or a folder: the
// same pair of numbers as FolderId). False when nothing can be looked at there.
bool IdentityOfPath(const std::string& path, FolderId& id);

// The identity of the file the program's standard output (error: false) writes to;
// false when it has none that can be looked at.
bool IdentityOfStandardStream(bool output, FolderId& id);

// The path a symbolic link at `path` leads to, link after link, whether or not
// anything stands there; `path` itself when it is no link. Writing a file "through"
// a link means replacing what this names, so that the link stays a link.
std::string LinkTarget(const std::string& path);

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

// Puts the file `from` in place of `to` in one step: `to` names either the old file or
// the new one, never a half-written one, for any reader at any moment. Both must lie
// on one volume (a temporary name in the destination's folder). An existing `to` is
// replaced. False when it cannot be done; LastFileError tells why.
bool RenameOver(const std::string& from, const std::string& to);

}  // namespace platform
