// Conversions between UTF-8, UTF-16 and the PC's ANSI code page. All of them exist
// on Windows XP: MultiByteToWideChar and WideCharToMultiByte with CP_UTF8 and
// CP_ACP, WC_NO_BEST_FIT_CHARS, GetCommandLineW and shell32's CommandLineToArgvW.
#include "platform/win32/windows_api.h"

#include <shellapi.h>

#include "platform/code_page.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace win32 {

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
  return wide;
}

std::string Utf8(const wchar_t* text, int length) {
  if (text == nullptr || length == 0 || (length < 0 && text[0] == L'\0')) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string utf8(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), n, nullptr, nullptr);
  if (length < 0) utf8.pop_back();  // the terminating zero was converted too
  return utf8;
}

}  // namespace win32

std::optional<std::string> CodePageName(const std::string& utf8) {
  if (utf8.empty()) return std::string();
  // A text that is no valid UTF-8 has no characters to convert.
  const int size = static_cast<int>(utf8.size());
  const int units =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (units <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), units);
  // Without WC_NO_BEST_FIT_CHARS the system would write a look-alike ("a" for "ā")
  // and not report it; with it, every character without an exact counterpart becomes
  // the default character and is reported.
  BOOL usedDefault = FALSE;
  const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units, nullptr,
                                      0, nullptr, &usedDefault);
  if (n <= 0 || usedDefault) return std::nullopt;
  std::string ansi(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units, ansi.data(), n,
                        nullptr, &usedDefault);
  if (usedDefault) return std::nullopt;
  return ansi;
}

std::string Utf8FromCodePage(const std::string& bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int n = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
  if (n <= 0) return bytes;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), n);
  return win32::Utf8(wide);
}

std::vector<std::string> CommandLineArguments(int argc, const char* const* argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr || count != argc) {
    // The system read another count than the C run-time: keep the run-time's reading.
    if (wide != nullptr) ::LocalFree(wide);
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(win32::Utf8(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace platform
