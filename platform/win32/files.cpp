// Local files and folders on Windows: FindFirstFileA/FindNextFileA for the folder
// walk, GetModuleFileNameA for the program's own folder. Names are the system's
// ANSI code page bytes, as the upgrade has always handled them.
#include "platform/win32/windows_api.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"

namespace platform {
namespace {

// The final path of an existing file or folder, links and junctions resolved;
// "" when it cannot be opened. The call came with Windows Vista; it is looked up at
// run time so that the program still starts on Windows XP, whose PCs take the FTP
// path (there, links are not followed back).
std::string FinalPath(const std::string& path) {
  using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);
  static const auto getFinalPath = reinterpret_cast<FinalPathFunction>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
  if (getFinalPath == nullptr) return {};
  HANDLE h = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  char buffer[MAX_PATH * 4];
  DWORD n = getFinalPath(h, buffer, sizeof buffer, FILE_NAME_NORMALIZED);
  ::CloseHandle(h);
  if (n == 0 || n >= sizeof buffer) return {};
  // Names are case-insensitive: compare them in one case.
  std::string result(buffer, n);
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return result;
}

// True when the link (or junction) at `linkPath` leads to `folder` itself or to a
// folder above it: following it would walk the same tree again and again.
bool LinksBackUp(const std::string& folder, const std::string& linkPath) {
  const std::string target = FinalPath(linkPath);
  const std::string here = FinalPath(folder);
  if (target.empty() || here.empty()) return false;
  return here == target ||
         (here.size() > target.size() && here.compare(0, target.size(), target) == 0 &&
          (here[target.size()] == '\\' || target.back() == '\\'));
}

bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

}  // namespace

bool ListDirectory(const std::string& folder, std::vector<DirEntry>& entries) {
  entries.clear();
  WIN32_FIND_DATAA found;
  HANDLE find = ::FindFirstFileA(JoinPath(folder, "*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    if (std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0)
      continue;
    DirEntry entry;
    entry.name = found.cFileName;
    entry.isDirectory = IsFolder(found.dwFileAttributes);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // A link or junction counts as what it leads to; one whose target is gone stays
      // in the list as an (unreadable) file, so that sending it fails with a message
      // instead of the package silently missing a file.
      const std::string path = JoinPath(folder, entry.name);
      WIN32_FILE_ATTRIBUTE_DATA target;
      if (FinalPath(path).empty() ||
          !::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &target)) {
        entry.isDirectory = false;
        entries.push_back(std::move(entry));
        continue;
      }
      entry.isDirectory = IsFolder(target.dwFileAttributes);
      if (entry.isDirectory && LinksBackUp(folder, path)) continue;
      if (!entry.isDirectory) {
        found.nFileSizeLow = target.nFileSizeLow;
        found.nFileSizeHigh = target.nFileSizeHigh;
      }
    }
    if (!entry.isDirectory) {
      entry.sizeLow = found.nFileSizeLow;
      entry.sizeHigh = found.nFileSizeHigh;
    }
    entries.push_back(std::move(entry));
  } while (::FindNextFileA(find, &found));
  ::FindClose(find);
  // Byte order of the names, the same on every platform (the system's own order
  // depends on the file system).
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return true;
}

bool FileSize(const std::string& path, std::uint64_t& size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  size = IsFolder(data.dwFileAttributes)
             ? 0
             : (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder + "\\" + name;
}

std::string ExecutablePath() {
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);  // truncated: try a larger buffer
  }
}

std::string UserDataFolder() {
  // The roaming application-data folder of the user, as the system sets it.
  char buffer[MAX_PATH * 4];
  const DWORD n = ::GetEnvironmentVariableA("APPDATA", buffer, sizeof buffer);
  if (n == 0 || n >= sizeof buffer) return {};
  return std::string(buffer, n);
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
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || IsFolder(attributes)) return false;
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
