// The walk that counts a package folder's files and bytes before it is sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/qvupgrade_dlg.h"
#include "platform/files.h"
#include "tests/support/fake_dialog_view.h"
#include "tests/support/sim_fixture.h"

namespace {

using testing_support::FakeDialogView;
using testing_support::TempDir;

class PackageWalkTest : public ::testing::Test {
 protected:
  FakeDialogView view_;
  CQVUpgradeDlg dlg_{view_};
  TempDir dir_;
};

TEST_F(PackageWalkTest, CountsEveryFileAtAnyDepthWhateverTheModules) {
  dir_.Write("Target/ROOT.BIN", std::string(1000, 'r'));
  dir_.Write("Target/KMR5/SIGNAL/A.SIG", std::string(200, 'a'));  // counted, ticked or not
  dir_.Write("Target/FLEX/F.BIN", std::string(30, 'f'));
  dir_.Write("Target/FLEX/DEEP/ER/E.BIN", "");
  dir_.MakeDir("Target/EMPTY");
  dlg_.m_bKMR5 = false;
  EXPECT_EQ(dlg_.CountPackageFiles(dir_.path() + "/Target"), 4);
  EXPECT_EQ(dlg_.m_nFileCount, 4);
  EXPECT_EQ(dlg_.m_dBytesTotal, 1230.0);
  EXPECT_EQ(dlg_.m_dBytesDone, 0.0);
}

TEST_F(PackageWalkTest, DotNamesArePassedOverAtAnyDepth) {
  dir_.Write("Target/A.BIN", "12345");
  dir_.Write("Target/.config", std::string(100, 'c'));
  dir_.Write("Target/.hidden/INSIDE.BIN", std::string(100, 'h'));
  dir_.Write("Target/SUB/.config", std::string(100, 'c'));
  dir_.Write("Target/SUB/.hidden/X/INSIDE.BIN", std::string(100, 'h'));
  dir_.Write("Target/SUB/B.BIN", "67");
  EXPECT_EQ(dlg_.CountPackageFiles(dir_.path() + "/Target"), 2);
  EXPECT_EQ(dlg_.m_dBytesTotal, 7.0);
}

TEST_F(PackageWalkTest, MissingOrEmptyFoldersCountNothingWithoutAWord) {
  dir_.MakeDir("Empty/ONE/TWO");
  dir_.MakeDir("Empty/THREE");
  for (const std::string folder : {"/Missing", "/Empty"}) {
    SCOPED_TRACE(folder);
    dlg_.m_nFileCount = 99;
    dlg_.m_dBytesTotal = 99.0;
    EXPECT_EQ(dlg_.CountPackageFiles(dir_.path() + folder), 0);
    EXPECT_EQ(dlg_.m_dBytesTotal, 0.0);
  }
  EXPECT_TRUE(view_.boxes.empty());
  EXPECT_TRUE(view_.statusText.empty());
}

// Links count as what they lead to, but a link back up the tree is not followed (the
// walk would never end), and a link whose target is gone is still a file of the
// package, so that sending it fails loudly rather than leaving it out unnoticed.
TEST_F(PackageWalkTest, LinksAreFollowedButNeverInACircle) {
#ifdef _WIN32
  GTEST_SKIP() << "links need a privilege on Windows, and mingw's library cannot make them";
#endif
  namespace fs = std::filesystem;
  dir_.Write("Shared/LIB.BIN", "12345");
  dir_.Write("Target/SUB/A.BIN", "abc");
  fs::create_directory_symlink(dir_.path() + "/Shared", dir_.path() + "/Target/LINKED");
  fs::create_directory_symlink(dir_.path() + "/Target", dir_.path() + "/Target/SUB/UP");
  fs::create_directory_symlink(".", dir_.path() + "/Target/SELF");
  fs::create_symlink(dir_.path() + "/Nowhere.BIN", dir_.path() + "/Target/GONE.BIN");
  fs::create_symlink(dir_.path() + "/Shared/LIB.BIN", dir_.path() + "/Target/SUB/ALIAS.BIN");

  // A.BIN, ALIAS.BIN (the size of the file it leads to), LIB.BIN, GONE.BIN
  EXPECT_EQ(dlg_.CountPackageFiles(dir_.path() + "/Target"), 4);
  EXPECT_EQ(dlg_.m_dBytesTotal, 13.0);

  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(platform::ListDirectory(dir_.path() + "/Target", entries));
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name + (e.isDirectory ? "/" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"GONE.BIN", "LINKED/", "SUB/"}));
}

TEST_F(PackageWalkTest, SecondWalkStartsFromZero) {
  dir_.Write("Target/A.BIN", std::string(10, 'a'));
  dir_.Write("MainFrame/B.BIN", std::string(3, 'b'));
  ASSERT_EQ(dlg_.CountPackageFiles(dir_.path() + "/Target"), 1);
  dlg_.m_dBytesDone = 10.0;  // as after the Target transfer
  EXPECT_EQ(dlg_.CountPackageFiles(dir_.path() + "/MainFrame"), 1);
  EXPECT_EQ(dlg_.m_dBytesTotal, 3.0);
  EXPECT_EQ(dlg_.m_dBytesDone, 0.0);
}

}  // namespace

namespace {

// The package lies beside the program: its folder is the executable's path up to the
// last separator.
TEST(ProgramFolderTest, IsTheFolderOfTheRunningExecutable) {
  testing_support::FakeDialogView view;
  CQVUpgradeDlg dlg(view);
  std::string folder = "unchanged";
  int length = dlg.GetProgramFolder(folder);
  ASSERT_GT(length, 0);
#ifdef _WIN32
  const std::string program = "\\package_walk_test.exe";
#else
  const std::string program = "/package_walk_test";
#endif
  EXPECT_NE(folder.back(), program[0]);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + program)) << folder;
  EXPECT_EQ(static_cast<std::size_t>(length), folder.size() + program.size());
}

}  // namespace
