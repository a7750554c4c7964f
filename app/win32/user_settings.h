// What the Windows dialog keeps for the user between starts: the last address a Copy
// took and the last package folder chosen, as REG_SZ values (UTF-16) under
// HKEY_CURRENT_USER\Software\QV450 Upgrade. The current user's own key needs no
// administrator and follows a roaming profile; nothing is written beside the
// program, which may stand in a folder the user cannot write.
#pragma once

#include <optional>
#include <string>

namespace qvwin {

// The key under HKEY_CURRENT_USER, named after the program as its window shows it.
inline constexpr wchar_t kSettingsKey[] = L"Software\\QV450 Upgrade";
// The values under it.
inline constexpr char kAddressValue[] = "Address";
inline constexpr char kPackageFolderValue[] = "PackageFolder";

// The value `name` of kSettingsKey as UTF-8; nothing when the key or the value is
// missing, or the value is not a string (REG_SZ).
std::optional<std::string> ReadUserSetting(const std::string& name);
// Writes `text` (UTF-8) as the REG_SZ value `name`, creating the key; false when the
// registry refused (the run goes on: only the next start misses the value).
bool WriteUserSetting(const std::string& name, const std::string& text);

}  // namespace qvwin
