/*
 * Reads and writes the dialog's remembered strings as REG_SZ values under the user's settings key,
 * converting between UTF-8 and UTF-16. Each call opens the key, does its one query or set, and
 * closes it again, so no handle is kept between calls.
 */
#include "app/win32/user_settings.h"

#include "platform/win32/windows_api.h"

#include <vector>

#include "platform/win32/wide_text.h"

namespace qvwin {

std::optional<std::string> ReadUserSetting(const std::string& name) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::nullopt;
  const std::wstring valueName = platform::win32::Widen(name);
  std::optional<std::string> text;
  DWORD type = 0, bytes = 0;
  // The size first, then the value (RegGetValueW, which does both and terminates the
  // text, is newer than Windows XP).
  if (::RegQueryValueExW(key, valueName.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
      type == REG_SZ) {
    // One wide character more than the reported size, all zeros, so a value stored without its
    // null still reads whole: 10 bytes give 6 characters.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (::RegQueryValueExW(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                           &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
      // A REG_SZ value need not end in a null character, and may hold one early.
      std::wstring value(buffer.data(), size / sizeof(wchar_t));
      // The text ends at its first null character, if any.
      value.resize(value.find(L'\0') == std::wstring::npos ? value.size() : value.find(L'\0'));
      text = platform::win32::Utf8(value);
    }
  }
  ::RegCloseKey(key);
  // Set only when both queries succeeded and the value was REG_SZ each time.
  return text;
}

bool WriteUserSetting(const std::string& name, const std::string& text) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
    return false;
  const std::wstring value = platform::win32::Widen(text);
  // The size counts the terminating null: "abc" is 4 characters, 8 bytes.
  const bool written =
      ::RegSetValueExW(key, platform::win32::Widen(name).c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  ::RegCloseKey(key);
  return written;
}

}  // namespace qvwin
