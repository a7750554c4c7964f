// Local files and folders on Windows: FindFirstFileW/FindNextFileW for the folder
// walk, GetModuleFileNameW for the program's own folder. Paths are UTF-8 above this
// layer and UTF-16 at the system's calls: a package under a folder whose name the
// PC's ANSI code page cannot write (a user's profile folder in Greek or Chinese) is
// reached like any other. Every call here exists on Windows XP.
#include "platform/win32/windows_api.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <sys/stat.h>
#include <string>

#include "platform/files.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

thread_local DWORD t_lastError = 0;

bool Fail(DWORD error) {
  t_lastError = error;
  return false;
}

bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// The volume serial number and file index of an existing folder. FindFirstFileW does
// not give them; the folder is opened for its attributes alone (backup semantics let
// a folder be opened at all). Windows XP has both calls.
bool IdentityOf(const std::string& folder, FolderId& id) {
  HANDLE h = ::CreateFileW(win32::Widen(folder).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(::GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL ok = ::GetFileInformationByHandle(h, &info);
  const DWORD error = ::GetLastError();
  ::CloseHandle(h);
  if (!ok) return Fail(error);
  id.volume = info.dwVolumeSerialNumber;
  id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// Closes the enumeration on every way out of a listing.
struct FindCloser {
  HANDLE find;
  ~FindCloser() { ::FindClose(find); }
};

}  // namespace

bool ListDirectory(const std::string& folder, std::vector<DirEntry>& entries, FolderId* id) {
  entries.clear();
  if (id != nullptr && !IdentityOf(folder, *id)) return false;
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW(win32::Widen(JoinPath(folder, "*")).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return Fail(::GetLastError());
  FindCloser closer{find};
  do {
    if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0)
      continue;
    DirEntry entry;
    entry.name = win32::Utf8(found.cFileName);
    DWORD attributes = found.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      entry.isLink = true;
      // A link or junction counts as what it leads to; one whose target is gone is an
      // entry of the package that cannot be sent.
      WIN32_FILE_ATTRIBUTE_DATA target;
      FolderId unused;
      const std::string path = JoinPath(folder, entry.name);
      if (!::GetFileAttributesExW(win32::Widen(path).c_str(), GetFileExInfoStandard, &target) ||
          (IsFolder(target.dwFileAttributes) && !IdentityOf(path, unused))) {
        entry.isFile = false;
        entries.push_back(std::move(entry));
        continue;
      }
      attributes = target.dwFileAttributes;
      found.nFileSizeLow = target.nFileSizeLow;
      found.nFileSizeHigh = target.nFileSizeHigh;
    }
    entry.isDirectory = IsFolder(attributes);
    entry.isFile = !entry.isDirectory && (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
    if (entry.isFile) {
      entry.sizeLow = found.nFileSizeLow;
      entry.sizeHigh = found.nFileSizeHigh;
    }
    entries.push_back(std::move(entry));
  } while (::FindNextFileW(find, &found));
  const DWORD error = ::GetLastError();
  if (error != ERROR_NO_MORE_FILES) return Fail(error);
  // Byte order of the UTF-8 names, the same on every platform (the system's own order
  // depends on the file system).
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return true;
}

namespace {

// Names that Windows takes for a device in any folder, whatever their extension:
// "NUL", "con.json", "LPT1.log" name no file that could be written and renamed.
bool IsDeviceName(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/:");
  std::string name = path.substr(separator == std::string::npos ? 0 : separator + 1);
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices)
    if (name == device) return true;
  return name.size() == 4 && (name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0) &&
         name[3] >= '1' && name[3] <= '9';
}

}  // namespace

PathKind KindOfPath(const std::string& path) {
  if (IsDeviceName(path) || path.rfind("\\\\.\\", 0) == 0) return PathKind::kOther;
  const DWORD attributes = ::GetFileAttributesW(win32::Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::kMissing
                                                                          : PathKind::kUnreadable;
  }
  if (IsFolder(attributes)) return PathKind::kFolder;
  return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? PathKind::kOther : PathKind::kFile;
}

std::string LastFileError() {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, t_lastError, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result =
      n > 0 && text != nullptr ? win32::Utf8(text, static_cast<int>(n)) : std::string();
  if (text != nullptr) ::LocalFree(text);
  // The system's texts end with a full stop and a line break.
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                             result.back() == ' ' || result.back() == '.'))
    result.pop_back();
  if (result.empty()) result = "Windows error " + std::to_string(t_lastError);
  return result;
}

bool FileSize(const std::string& path, std::uint64_t& size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(win32::Widen(path).c_str(), GetFileExInfoStandard, &data))
    return false;
  size = IsFolder(data.dwFileAttributes)
             ? 0
             : (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder + "\\" + name;
}

std::string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return win32::Utf8(buffer.data(), static_cast<int>(n));
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);  // truncated: try a larger buffer
  }
}

std::string UserDataFolder() {
  // The roaming application-data folder of the user, as the system sets it.
  wchar_t buffer[MAX_PATH * 4];
  const DWORD size = sizeof buffer / sizeof buffer[0];
  const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", buffer, size);
  if (n == 0 || n >= size) return {};
  return win32::Utf8(buffer, static_cast<int>(n));
}

std::string UserStateFolder() { return UserDataFolder(); }

bool InputFile::Open(const std::string& path) {
  Close();
  const std::wstring wide = win32::Widen(path);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Fail(::GetLastError());
  if (IsFolder(attributes)) return Fail(ERROR_DIRECTORY);
  // Tried through the system first, so that a refusal keeps the system's reason
  // (the C library's errno knows fewer of them).
  HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(::GetLastError());
  ::CloseHandle(h);
  file_ = ::_wfopen(wide.c_str(), L"rb");
  return file_ != nullptr || Fail(ERROR_ACCESS_DENIED);
}

// MoveFile refuses an existing destination; MoveFileEx with REPLACE_EXISTING replaces
// it within the volume, and WRITE_THROUGH returns only once the move is on the disk.
bool RenameOver(const std::string& from, const std::string& to) {
  if (::MoveFileExW(win32::Widen(from).c_str(), win32::Widen(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  return Fail(::GetLastError());
}

std::FILE* OpenForAppending(const std::string& path) {
  const std::filesystem::path wide(win32::Widen(path));
  std::error_code ignored;
  if (wide.has_parent_path()) std::filesystem::create_directories(wide.parent_path(), ignored);
  errno = 0;
  return ::_wfopen(wide.c_str(), L"ab");
}

std::FILE* OpenForWriting(const std::string& path) {
  return ::_wfopen(win32::Widen(path).c_str(), L"wb");
}

bool RemoveFile(const std::string& path) { return ::_wremove(win32::Widen(path).c_str()) == 0; }

bool MakeFolders(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(win32::Widen(folder)), error);
  return !error || Fail(static_cast<DWORD>(error.value()));
}

std::FILE* CreateNewFile(const std::string& path) {
  const int fd = ::_wopen(win32::Widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                          _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = ::_fdopen(fd, "wb");
  if (file == nullptr) {
    const int err = errno;
    ::_close(fd);
    ::_wremove(win32::Widen(path).c_str());
    errno = err;
  }
  return file;
}

bool IdentityOfPath(const std::string& path, FolderId& id) {
  if (KindOfPath(path) == PathKind::kOther) return Fail(ERROR_INVALID_NAME);
  return IdentityOf(path, id);
}

bool IdentityOfStandardStream(bool output, FolderId& id) {
  HANDLE h = ::GetStdHandle(output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (h == INVALID_HANDLE_VALUE || h == nullptr || ::GetFileType(h) != FILE_TYPE_DISK)
    return Fail(ERROR_INVALID_HANDLE);
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return Fail(::GetLastError());
  id.volume = info.dwVolumeSerialNumber;
  id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// Links on Windows need a privilege to make and are rare beside a tool's outputs;
// MoveFileExW replaces a link itself, so none is followed here.
std::string LinkTarget(const std::string& path) { return path; }

}  // namespace platform
