// Which folders of a program may hold the package and the dialog's log: a folder of
// its own, never a system program folder.
#include "platform/program_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::PathStyle;

TEST(ProgramFolderTest, SystemFoldersAreNoPackagePlace) {
  // Names the system gives its program folders besides Program Files, shared by every row:
  // "C:\programme\QV450 Upgrade" and "D:\Apps\64" are expected to count, while "D:\Apps\640" is
  // not, so only a whole folder name may match.
  const std::vector<std::string> localised = {"C:\\Programme", "D:\\Apps\\64"};
  // One case per row: a label for failure messages, the folder text, how to read its path, and the
  // expected answer.
  const struct {
    const char* name;
    const char* folder;
    // Decides how the rows expect the folder to be read: POSIX rows compare case-sensitively
    // ("/USR/BIN" is false), while Windows rows ignore case and also accept '/' as a separator.
    PathStyle style;
    bool system;
  } rows[] = {
      {"/usr/bin", "/usr/bin", PathStyle::kPosix, true},
      {"/usr/bin/ with a slash", "/usr/bin/", PathStyle::kPosix, true},
      {"//usr//bin doubled", "//usr//bin", PathStyle::kPosix, true},
      {"/bin", "/bin", PathStyle::kPosix, true},
      {"/usr/local/bin", "/usr/local/bin", PathStyle::kPosix, true},
      {"/usr/sbin", "/usr/sbin", PathStyle::kPosix, true},
      {"/opt/NAME/bin", "/opt/qv450-upgrade/bin", PathStyle::kPosix, true},
      {"/opt/bin has no NAME", "/opt/bin", PathStyle::kPosix, false},
      {"/opt/a/b/bin is deeper", "/opt/a/b/bin", PathStyle::kPosix, false},
      {"/opt/NAME itself", "/opt/qv450", PathStyle::kPosix, false},
      {"a build folder", "/home/e/qv450/build/bin", PathStyle::kPosix, false},
      {"an unpacked release", "/media/usb/QV450 Release 5.6", PathStyle::kPosix, false},
      {"/usr/bin's case differs (POSIX names are case-sensitive)", "/USR/BIN", PathStyle::kPosix,
       false},
      {"below /usr/bin", "/usr/bin/qv", PathStyle::kPosix, false},
      {"the root", "/", PathStyle::kPosix, false},
      {"empty", "", PathStyle::kPosix, false},
      {"Program Files", "C:\\Program Files\\QV450 Upgrade", PathStyle::kWindows, true},
      {"Program Files (x86)", "C:\\Program Files (x86)\\QV450 Upgrade", PathStyle::kWindows, true},
      {"program files in any case, / separators", "c:/PROGRAM FILES/QV450 Upgrade",
       PathStyle::kWindows, true},
      {"Program Files itself", "C:\\Program Files\\", PathStyle::kWindows, true},
      {"a localised name the system gives", "C:\\programme\\QV450 Upgrade", PathStyle::kWindows,
       true},
      {"another folder the system names", "D:\\Apps\\64", PathStyle::kWindows, true},
      {"a sibling of a named folder", "D:\\Apps\\640", PathStyle::kWindows, false},
      {"an unpacked zip on the desktop", "C:\\Users\\e\\Desktop\\qv450-upgrade-1.0.0-windows-x64",
       PathStyle::kWindows, false},
      {"a name that only starts like it", "C:\\Program Files Old\\QV", PathStyle::kWindows, false},
      {"a USB stick", "E:\\", PathStyle::kWindows, false},
  };
  // EXPECT rather than ASSERT, so one wrong row does not stop the remaining rows from being
  // checked.
  for (const auto& row : rows) {
    // Adds the row's label to any failure reported in this pass, telling apart rows that share a
    // folder shape.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(platform::IsSystemProgramFolder(row.folder, row.style, localised), row.system);
  }
}

}  // namespace
