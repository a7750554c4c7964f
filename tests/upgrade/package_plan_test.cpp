// The package plan: one walk of Target and MainFrame that counts every file and byte
// and refuses, before anything is sent, a package that cannot be sent whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/win32/windows_api.h"
#else
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/files.h"
#include "tests/support/fake_dialog_view.h"
#include "tests/support/sim_fixture.h"
#include "upgrade/package_plan.h"
#include "upgrade/qvupgrade_dlg.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using upgrade::PackagePlan;
using upgrade::PackageRefusal;
using upgrade::PackageTree;

// The names of a planned tree, depth first, folders with a trailing "/".
void Names(const upgrade::PackageEntry& folder, const std::string& prefix,
           std::vector<std::string>& out) {
  for (const upgrade::PackageEntry& e : folder.entries) {
    out.push_back(prefix + e.name + (e.isFolder ? "/" : ""));
    if (e.isFolder) Names(e, prefix + e.name + "/", out);
  }
}
std::vector<std::string> Names(const PackageTree& tree) {
  std::vector<std::string> out;
  Names(tree.root, "", out);
  return out;
}

class PackagePlanTest : public ::testing::Test {
 protected:
  PackageTree Plan(const std::string& folder) {
    PackageTree tree;
    PackageRefusal refusal;
    EXPECT_TRUE(upgrade::PlanPackageFolder(dir_.path() + "/" + folder, {}, tree, refusal))
        << refusal.localPath << ": " << refusal.reason;
    return tree;
  }
  TempDir dir_;
};

TEST_F(PackagePlanTest, CountsEveryFileAtAnyDepthWhateverTheModulesInByteOrder) {
  dir_.Write("Target/ROOT.BIN", std::string(1000, 'r'));
  dir_.Write("Target/KMR5/SIGNAL/A.SIG", std::string(200, 'a'));  // counted, ticked or not
  dir_.Write("Target/FLEX/F.BIN", std::string(30, 'f'));
  dir_.Write("Target/FLEX/DEEP/ER/E.BIN", "");
  dir_.MakeDir("Target/EMPTY");
  const PackageTree tree = Plan("Target");
  EXPECT_EQ(tree.fileCount, 4);
  EXPECT_EQ(tree.bytes, 1230.0);
  EXPECT_EQ(Names(tree),
            (std::vector<std::string>{"EMPTY/", "FLEX/", "FLEX/DEEP/", "FLEX/DEEP/ER/",
                                      "FLEX/DEEP/ER/E.BIN", "FLEX/F.BIN", "KMR5/",
                                      "KMR5/SIGNAL/", "KMR5/SIGNAL/A.SIG", "ROOT.BIN"}));
}

// Each entry carries the name the instrument receives: on Windows in the PC's ANSI
// code page ("\xC3\x89" is the one byte 0xC9 in 1252, wine's and a Western PC's), elsewhere
// the bytes of the name as they are, Greek and Chinese included.
TEST_F(PackagePlanTest, RemoteNamesAreTheBytesTheInstrumentReads) {
  dir_.Write("Target/CAF\xC3\x89/R\xC3\x89SUM\xC3\x89.CFG", "r");
#ifdef _WIN32
  if (::GetACP() != 1252) GTEST_SKIP() << "the names are for code page 1252";
  const std::string folder = "CAF\xC9", file = "R\xC9SUM\xC9.CFG";
#else
  dir_.Write("Target/\xCE\xA3\xCE\x97\xCE\x9C\xCE\x91_\xE4\xBF\xA1\xE5\x8F\xB7.SIG", "s");
  const std::string folder = "CAF\xC3\x89", file = "R\xC3\x89SUM\xC3\x89.CFG";
#endif
  const PackageTree tree = Plan("Target");
  ASSERT_GE(tree.root.entries.size(), 1u);
  const upgrade::PackageEntry& cafe = tree.root.entries[0];
  EXPECT_EQ(cafe.name, "CAF\xC3\x89");
  EXPECT_EQ(cafe.remoteName, folder);
  ASSERT_EQ(cafe.entries.size(), 1u);
  EXPECT_EQ(cafe.entries[0].name, "R\xC3\x89SUM\xC3\x89.CFG");
  EXPECT_EQ(cafe.entries[0].remoteName, file);
#ifndef _WIN32
  ASSERT_EQ(tree.root.entries.size(), 2u);
  EXPECT_EQ(tree.root.entries[1].remoteName, tree.root.entries[1].name);
#endif
}

TEST_F(PackagePlanTest, DotNamesArePassedOverAtAnyDepth) {
  dir_.Write("Target/A.BIN", "12345");
  dir_.Write("Target/.config", std::string(100, 'c'));
  dir_.Write("Target/.hidden/INSIDE.BIN", std::string(100, 'h'));
  dir_.Write("Target/SUB/.config", std::string(100, 'c'));
  dir_.Write("Target/SUB/.hidden/X/INSIDE.BIN", std::string(100, 'h'));
  dir_.Write("Target/SUB/B.BIN", "67");
  const PackageTree tree = Plan("Target");
  EXPECT_EQ(tree.fileCount, 2);
  EXPECT_EQ(tree.bytes, 7.0);
  EXPECT_EQ(Names(tree), (std::vector<std::string>{"A.BIN", "SUB/", "SUB/B.BIN"}));
}

TEST_F(PackagePlanTest, MissingOrEmptyFoldersPlanNothing) {
  dir_.MakeDir("Empty/ONE/TWO");
  for (const std::string folder : {"Missing", "Empty"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(Plan(folder).fileCount, 0);
    EXPECT_EQ(Plan(folder).bytes, 0.0);
  }
}

// The run's counters come from the plan, and start from zero for each package folder.
TEST_F(PackagePlanTest, CountingAFolderStartsFromZero) {
  testing_support::FakeDialogView view;
  CQVUpgradeDlg dlg(view);
  dir_.Write("Target/A.BIN", std::string(10, 'a'));
  dir_.Write("MainFrame/B.BIN", std::string(3, 'b'));
  PackagePlan plan;
  PackageRefusal refusal;
  ASSERT_TRUE(upgrade::PlanPackage(dir_.path(), upgrade::TransferMethod::kBlock, plan, refusal));
  ASSERT_EQ(dlg.CountPackageFiles(plan.target), 1);
  dlg.m_dBytesDone = 10.0;  // as after the Target transfer
  EXPECT_EQ(dlg.CountPackageFiles(plan.mainFrame), 1);
  EXPECT_EQ(dlg.m_nFileCount, 1);
  EXPECT_EQ(dlg.m_dBytesTotal, 3.0);
  EXPECT_EQ(dlg.m_dBytesDone, 0.0);
  EXPECT_TRUE(view.boxes.empty());
}

#ifndef _WIN32
// Links count as what they lead to. A link into a folder that is already on the way
// down is not followed, wherever it points from: to the folder itself, to one above
// it, or across to a sibling whose own link leads back. The walk ends for every
// arrangement of links.
TEST_F(PackagePlanTest, LinksAreFollowedButNeverRound) {
  dir_.Write("Shared/LIB.BIN", "12345");
  dir_.Write("Target/SUB/A.BIN", "abc");
  fs::create_directory_symlink(dir_.path() + "/Shared", dir_.path() + "/Target/LINKED");
  fs::create_directory_symlink(dir_.path() + "/Target", dir_.path() + "/Target/SUB/UP");
  fs::create_directory_symlink(".", dir_.path() + "/Target/SELF");
  fs::create_symlink(dir_.path() + "/Shared/LIB.BIN", dir_.path() + "/Target/SUB/ALIAS.BIN");
  const PackageTree tree = Plan("Target");
  EXPECT_EQ(Names(tree), (std::vector<std::string>{"LINKED/", "LINKED/LIB.BIN", "SUB/",
                                                   "SUB/A.BIN", "SUB/ALIAS.BIN"}));
  EXPECT_EQ(tree.bytes, 13.0);

  // Two siblings that lead into each other: each is walked once below the other.
  dir_.Write("Mutual/A/A.BIN", "a");
  dir_.Write("Mutual/B/B.BIN", "b");
  fs::create_directory_symlink("../B", dir_.path() + "/Mutual/A/toB");
  fs::create_directory_symlink("../A", dir_.path() + "/Mutual/B/toA");
  EXPECT_EQ(Names(Plan("Mutual")),
            (std::vector<std::string>{"A/", "A/A.BIN", "A/toB/", "A/toB/B.BIN", "B/", "B/B.BIN",
                                      "B/toA/", "B/toA/A.BIN"}));
}

// Links that fan out (every folder of a chain leads twice to the next) make a walk
// that ends, but only after 2^N folders: the plan stops it at a bound and says so.
TEST_F(PackagePlanTest, LinksThatFanOutStopAtTheBound) {
  const int depth = 20;
  for (int i = 0; i < depth; ++i) dir_.MakeDir("Fan/D" + std::to_string(i));
  for (int i = 0; i + 1 < depth; ++i)
    for (const char* link : {"L1", "L2"})
      fs::create_directory_symlink(dir_.path() + "/Fan/D" + std::to_string(i + 1),
                                   dir_.path() + "/Fan/D" + std::to_string(i) + "/" + link);
  PackageTree tree;
  PackageRefusal refusal;
  EXPECT_FALSE(upgrade::PlanPackageFolder(dir_.path() + "/Fan", {}, tree, refusal));
  EXPECT_EQ(refusal.localPath, dir_.path() + "/Fan");
  EXPECT_EQ(refusal.reason,
            "It holds more than 10000 files and folders when the links to folders in it are "
            "followed: links may lead round in it.");
}
#endif

// A folder of more entries than a package holds, without a link in it, is simply not
// a package folder: the refusal does not blame links it never met.
TEST_F(PackagePlanTest, AFolderBeyondTheBoundWithoutLinksIsNotAPackage) {
  for (int i = 0; i <= upgrade::kMaxPackageEntries; ++i)
    dir_.MakeDir("Disk/D" + std::to_string(i / 100) + "/E" + std::to_string(i % 100));
  PackageTree tree;
  PackageRefusal refusal;
  EXPECT_FALSE(upgrade::PlanPackageFolder(dir_.path() + "/Disk", {}, tree, refusal));
  EXPECT_EQ(refusal.localPath, dir_.path() + "/Disk");
  EXPECT_EQ(refusal.reason,
            "It holds more than 10000 files and folders, more than an upgrade package holds: "
            "it is not a package folder.");
}

// ---- The package faults: each refused before anything is sent, naming the path.

struct FaultRow {
  const char* name;
  // Builds the fault below the package folder; returns the local path at fault
  // (relative), or "" when the package is sound.
  std::function<std::string(const TempDir&)> make;
  upgrade::TransferMethod method;
  // "{REL}" stands for the local path of REL below the package folder.
  const char* reason;
};
void PrintTo(const FaultRow& r, std::ostream* os) { *os << r.name; }

// A path as the system's own calls write it.
std::string Native(std::string path) {
#ifdef _WIN32
  for (char& c : path)
    if (c == '/') c = '\\';
#endif
  return path;
}

// The reason of a row with its "{REL}" written as local paths below `folder`.
std::string ExpandPaths(const std::string& reason, const std::string& folder) {
  std::string out;
  for (std::size_t i = 0; i < reason.size();) {
    const std::size_t open = reason.find('{', i);
    const std::size_t close = open == std::string::npos ? open : reason.find('}', open);
    if (close == std::string::npos) return out + reason.substr(i);
    out += reason.substr(i, open - i) +
           Native(platform::JoinPath(folder, reason.substr(open + 1, close - open - 1)));
    i = close + 1;
  }
  return out;
}

const char* const kSamePath =
    "It would go to /F0:/SYSTEM/M.CFG on the QV, and so would \"{Target/SYSTEM/M.CFG}\": the "
    "QV's drive holds one entry under one path, so one would replace the other. Rename or "
    "remove one of the two.";

#ifndef _WIN32
void Chmod(const TempDir& dir, const std::string& relative, mode_t mode) {
  ASSERT_EQ(::chmod((dir.path() + "/" + relative).c_str(), mode), 0);
}
#endif

std::string Sparse(const TempDir& dir, const std::string& relative, std::uintmax_t size) {
  fs::resize_file(dir.Write(relative, ""), size);
  return relative;
}

const char* const kUnreadableFolder = "The folder cannot be read: Permission denied.";
const char* const kNeither =
    "It is neither a file nor a folder (a device, a pipe, a socket, or a link whose target "
    "is gone), so it cannot be copied.";
const char* const kUnsafeName =
    "Its name holds a double quote or a control character, which cannot be sent to the QV.";
const char* const kOutsideCodePage =
    "Its name holds a character outside this PC's ANSI code page, which cannot be sent to the "
    "QV.";

using upgrade::TransferMethod::kBlock;
using upgrade::TransferMethod::kFtp;

const FaultRow kFaultRows[] = {
#ifndef _WIN32
    // Permissions: the plan runs as an unprivileged user (see PlanAsUser).
    {"FolderWithoutReadPermission",
     [](const TempDir& d) {
       d.Write("Target/KMR5/A.BIN", "a");
       Chmod(d, "Target/KMR5", 0333);
       return std::string("Target/KMR5");
     },
     kBlock, kUnreadableFolder},
    {"FolderWithoutSearchPermission",
     [](const TempDir& d) {
       d.Write("Target/KMR5/A.BIN", "a");
       Chmod(d, "Target/KMR5", 0666);
       return std::string("Target/KMR5");
     },
     kBlock, kUnreadableFolder},
    {"TargetItselfUnreadable",
     [](const TempDir& d) {
       d.Write("Target/A.BIN", "a");
       Chmod(d, "Target", 0);
       return std::string("Target");
     },
     kBlock, kUnreadableFolder},
    {"UnreadableFile",
     [](const TempDir& d) {
       d.Write("MainFrame/SYS.BIN", "s");
       Chmod(d, "MainFrame/SYS.BIN", 0);
       return std::string("MainFrame/SYS.BIN");
     },
     kFtp, "The file cannot be read: Permission denied."},
    {"Fifo",
     [](const TempDir& d) {
       d.Write("Target/A.BIN", "a");
       EXPECT_EQ(::mkfifo((d.path() + "/Target/PIPE").c_str(), 0644), 0);
       return std::string("Target/PIPE");
     },
     kBlock, kNeither},
    {"LinkToADevice",
     [](const TempDir& d) {
       d.MakeDir("Target/SUB");
       fs::create_symlink("/dev/null", d.path() + "/Target/SUB/NULL.BIN");
       return std::string("Target/SUB/NULL.BIN");
     },
     kFtp, kNeither},
    {"LinkWhoseTargetIsGone",
     [](const TempDir& d) {
       d.MakeDir("Target");
       fs::create_symlink(d.path() + "/Nowhere.BIN", d.path() + "/Target/GONE.BIN");
       return std::string("Target/GONE.BIN");
     },
     kBlock, kNeither},
    // Windows refuses such names itself.
    {"DoubleQuoteInAName",
     [](const TempDir& d) {
       d.Write("Target/KMR5/A\"B.BIN", "a");
       return std::string("Target/KMR5/A\"B.BIN");
     },
     kBlock, kUnsafeName},
    {"ControlCharacterInAFolderName",
     [](const TempDir& d) {
       d.Write("Target/SUB\r\nmmem:mdir x/A.BIN", "a");
       return std::string("Target/SUB\r\nmmem:mdir x");
     },
     kFtp, kUnsafeName},
#else
    // The instrument receives names in the PC's ANSI code page (1252 under wine), which
    // has no Greek or Chinese letters.
    {"FileNameOutsideTheAnsiCodePage",
     [](const TempDir& d) {
       d.Write("Target/KMR5/A.BIN", "a");
       d.Write("Target/KMR5/\xCE\xA3\xCE\x97\xCE\x9C\xCE\x91_\xE4\xBF\xA1\xE5\x8F\xB7.SIG", "s");
       return std::string("Target/KMR5/\xCE\xA3\xCE\x97\xCE\x9C\xCE\x91_\xE4\xBF\xA1\xE5\x8F\xB7.SIG");
     },
     kBlock, kOutsideCodePage},
    {"FolderNameOutsideTheAnsiCodePage",
     [](const TempDir& d) {
       d.Write("MainFrame/\xE5\xAD\x97\xE4\xBD\x93/SANS.FNT", "f");
       return std::string("MainFrame/\xE5\xAD\x97\xE4\xBD\x93");
     },
     kFtp, kOutsideCodePage},
#endif
    // Two entries for one instrument path: the second would replace the first.
    {"FileOfTargetSystemAndOfMainFrame",
     [](const TempDir& d) {
       d.Write("Target/SYSTEM/M.CFG", "target");
       d.Write("MainFrame/M.CFG", "mainframe");
       return std::string("MainFrame/M.CFG");
     },
     kBlock, kSamePath},
    {"TargetFileWhereMainFrameFillsAFolder",
     [](const TempDir& d) {
       d.Write("Target/SYSTEM", "a file");
       d.Write("MainFrame/M.CFG", "m");
       return std::string("MainFrame");
     },
     kFtp,
     "It would go to /F0:/SYSTEM on the QV, and so would \"{Target/SYSTEM}\": the QV's drive "
     "holds one entry under one path, so one would replace the other. Rename or remove one of "
     "the two."},
    {"FileOfTargetSystemInOtherCase",
     [](const TempDir& d) {
       d.Write("Target/system/m.cfg", "target");
       d.Write("MainFrame/M.CFG", "mainframe");
       return std::string("MainFrame/M.CFG");
     },
     kBlock,
     "It would go to /F0:/SYSTEM/M.CFG on the QV, and \"{Target/system/m.cfg}\" to "
     "/F0:/system/m.cfg: the QV's drive does not tell upper from lower case in names and "
     "holds one entry under both, so one would replace the other. Rename or remove one of "
     "the two."},
#ifndef _WIN32
    // Windows' own folders do not tell case apart either: such a pair cannot be made
    // there.
    {"FileNamesDifferingInCase",
     [](const TempDir& d) {
       d.Write("Target/KMR5/SIGNAL/A.SIG", "upper");
       d.Write("Target/KMR5/SIGNAL/a.sig", "lower");
       return std::string("Target/KMR5/SIGNAL/a.sig");
     },
     kFtp,
     "It would go to /F0:/KMR5/SIGNAL/a.sig on the QV, and \"{Target/KMR5/SIGNAL/A.SIG}\" to "
     "/F0:/KMR5/SIGNAL/A.SIG: the QV's drive does not tell upper from lower case in names and "
     "holds one entry under both, so one would replace the other. Rename or remove one of the "
     "two."},
    {"FileAndFolderDifferingInCase",
     [](const TempDir& d) {
       d.Write("MainFrame/FONTS/SANS.FNT", "f");
       d.Write("MainFrame/fonts", "a file");
       return std::string("MainFrame/fonts");
     },
     kBlock,
     "It would go to /F0:/SYSTEM/fonts on the QV, and \"{MainFrame/FONTS}\" to "
     "/F0:/SYSTEM/FONTS: the QV's drive does not tell upper from lower case in names and holds "
     "one entry under both, so one would replace the other. Rename or remove one of the two."},
#endif
    // One folder filled from both trees, whatever the case of its names, is no
    // collision; nor is a package folder that holds no file, since it is not sent.
    {"SystemFolderFilledFromBothTrees",
     [](const TempDir& d) {
       d.Write("Target/SYSTEM/A.CFG", "a");
       d.Write("Target/SYSTEM/FONTS/A.FNT", "a");
       d.Write("Target/system/fonts/C.FNT", "c");
       d.Write("MainFrame/B.CFG", "b");
       d.Write("MainFrame/Fonts/B.FNT", "b");
       return std::string();
     },
     kBlock, ""},
    {"TargetWithoutFilesIsNotSent",
     [](const TempDir& d) {
       d.MakeDir("Target/system/EMPTY");
       d.Write("MainFrame/M.CFG", "m");
       return std::string();
     },
     kFtp, ""},
    {"TooLargeForABlock",
     [](const TempDir& d) {
       d.Write("Target/A.BIN", "a");
       return Sparse(d, "Target/SUB/HUGE.BIN", 1000000000);
     },
     kBlock, "It holds 1000000000 bytes: a block transfer takes files below 1000000000 bytes only."},
    {"LargestBlockIsSent",
     [](const TempDir& d) {
       Sparse(d, "Target/SUB/HUGE.BIN", 999999999);
       return std::string();
     },
     kBlock, ""},
    {"LargeFileOnTheFtpPath",
     [](const TempDir& d) {
       Sparse(d, "Target/SUB/HUGE.BIN", 1000000000);
       return std::string();
     },
     kFtp, ""},
    {"TargetIsAFile",
     [](const TempDir& d) {
       d.Write("MainFrame/A.BIN", "a");
       d.Write("Target", "not a folder");
       return std::string("Target");
     },
     kBlock, "It is not a folder: the package's Target must be a folder."},
    {"MainFrameIsAFile",
     [](const TempDir& d) {
       d.Write("Target/A.BIN", "a");
       d.Write("MainFrame", "not a folder");
       return std::string("MainFrame");
     },
     kFtp, "It is not a folder: the package's MainFrame must be a folder."},
};

// Plans the package folder `folder`. The superuser reads every folder whatever its
// mode, so on POSIX systems the plan is made by a child process that runs as the
// unprivileged user "nobody" (the test folder is opened to it), and reports back
// through a pipe. Returns "" for a sound package, else "PATH\nREASON".
std::string PlanAsUser(const std::string& folder, upgrade::TransferMethod method) {
  auto plan = [&] {
    PackagePlan p;
    PackageRefusal refusal;
    return upgrade::PlanPackage(folder, method, p, refusal)
               ? std::string()
               : refusal.localPath + "\n" + refusal.reason;
  };
#ifdef _WIN32
  return plan();
#else
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 ||
                             ::setuid(65534) != 0))
      ::_exit(3);
    const std::string out = plan();
    const bool written = ::write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
    ::_exit(written ? 0 : 4);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the planning child failed";
  return out;
#endif
}

class PackageFaultTest : public ::testing::TestWithParam<FaultRow> {};

TEST_P(PackageFaultTest, IsRefusedBeforeAnythingIsSentNamingThePath) {
  const FaultRow& r = GetParam();
  TempDir dir;
#ifndef _WIN32
  ::chmod(dir.path().c_str(), 0755);  // the planning user must reach the package
#endif
  const std::string atFault = r.make(dir);
  const std::string expected =
      atFault.empty() ? std::string()
                      : Native(platform::JoinPath(dir.path(), atFault)) + "\n" +
                            ExpandPaths(r.reason, dir.path());
  EXPECT_EQ(PlanAsUser(dir.path(), r.method), expected);
#ifndef _WIN32
  // The one entry whose mode a row changed is opened again, for the removal.
  if (!atFault.empty()) ::chmod((dir.path() + "/" + atFault).c_str(), 0755);
#endif
}

INSTANTIATE_TEST_SUITE_P(Packages, PackageFaultTest, ::testing::ValuesIn(kFaultRows),
                         [](const ::testing::TestParamInfo<FaultRow>& info) {
                           return std::string(info.param.name);
                         });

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
  const std::string program = "\\package_plan_test.exe";
#else
  const std::string program = "/package_plan_test";
#endif
  EXPECT_NE(folder.back(), program[0]);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + program)) << folder;
  EXPECT_EQ(static_cast<std::size_t>(length), folder.size() + program.size());
}

// The folder of a path: cut at its last separator, unless that is the path's first
// character (the root keeps its separator), or there is none.
TEST(ProgramFolderTest, FolderOfAPathCutsAtTheLastSeparatorButTheFirst) {
  const std::string s(1, platform::kPathSeparator);
  const struct {
    std::string path, folder;
  } rows[] = {{s + "opt" + s + "qv" + s + "QVUpgrade", s + "opt" + s + "qv"},
              {"qv" + s + "QVUpgrade", "qv"},
              {s + "QVUpgrade", s + "QVUpgrade"},
              {"QVUpgrade", "QVUpgrade"},
              {"", ""}};
  for (const auto& r : rows) EXPECT_EQ(platform::FolderOf(r.path), r.folder) << r.path;
}

}  // namespace
