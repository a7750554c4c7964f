// Shared by the end-to-end upgrade tests of both transfer paths: a dialog on a fake
// view with a package folder of its own, a recording UI host, short waits, and one
// rich package whose every corner (modules ticked and not, FLEX, names that differ
// only in case, dot-names, empty folders) shows in the status lines and on the drive.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/os_version.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "tests/support/fake_dialog_view.h"
#include "tests/support/recording_ui.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_helpers.h"
#include "upgrade/qvupgrade_dlg.h"

namespace testing_support {
// Readable events in failure messages.
inline void PrintTo(const UiEvent& e, std::ostream* os) {
  static const char* const kinds[] = {"box", "beep", "wait-begin", "wait-end"};
  *os << kinds[e.kind] << "{\"" << e.text << "\", \"" << e.caption << "\", 0x" << std::hex
      << e.flags << std::dec << "}";
}
}  // namespace testing_support

namespace upgrade_test {

using testing_support::FakeDialogView;
using testing_support::RecordingUi;
using testing_support::SimInstrument;
using testing_support::TempDir;
using testing_support::UiEvent;
using testing_support::WithFaults;

// A version reader that reports `major` (a negative value: the query fails), as the
// system's call would fill the record.
inline upgrade::OsVersionReader ReportingMajorVersion(int major) {
  return [major](platform::OsVersionInfo& info) {
    if (major < 0) return false;
    info.dwMajorVersion = static_cast<std::uint32_t>(major);
    return true;
  };
}

class UpgradeFixture : public ::testing::Test {
 protected:
  explicit UpgradeFixture(int majorVersion) : majorVersion_(majorVersion) {}
  void SetUp() override {
    platform::Timeouts t;
    t.connect = std::chrono::milliseconds(2000);
    t.io = std::chrono::milliseconds(2000);
    t.accept = std::chrono::milliseconds(2000);
    // Options of the run, not of the process.
    dlg_.Run().SetTimeouts(t);
    // The PC's Windows version as the run reads it: it decides the transfer method.
    dlg_.SetOsVersionReader(ReportingMajorVersion(majorVersion_));
    dlg_.SetPackageFolder(package_.path());
  }

  // The instrument's SYSTEM directory exists on every real drive.
  static void PrepareDrive(SimInstrument& sim) {
    std::filesystem::create_directories(sim.OnDrive("SYSTEM"));
  }

  // Wait-cursor changes are balanced: none is left on.
  void ExpectWaitCursorEnded() const {
    int depth = 0;
    for (const UiEvent& e : ui_.Events()) {
      if (e.kind == UiEvent::kWaitBegin) ++depth;
      if (e.kind == UiEvent::kWaitEnd) --depth;
      EXPECT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
  }

  // How many wait cursors were on when the box with `text` was shown (-1: no such
  // box). The run's own cursor is on from just before the package is walked until
  // after the success box; a channel's Connect holds one while its box is up.
  int WaitCursorsAtBox(const std::string& text) const {
    int depth = 0;
    for (const UiEvent& e : ui_.Events()) {
      if (e.kind == UiEvent::kWaitBegin) ++depth;
      if (e.kind == UiEvent::kWaitEnd) --depth;
      if (e.kind == UiEvent::kBox && e.text == text) return depth;
    }
    return -1;
  }

  // A package whose second file disappears just as its turn comes: KMR5/A.BIN goes
  // out, KMR5/B.BIN fails, ZZZ and MainFrame are never reached. Returns B.BIN's path.
  // Returns B.BIN's path as the upgrade names it (joined with the local separator).
  std::string WritePackageFailingMidTree() {
    package_.Write("Target/KMR5/A.BIN", "first");
    std::string second = package_.Write("Target/KMR5/B.BIN", "second");
    package_.Write("Target/ZZZ/C.BIN", "never");
    package_.Write("MainFrame/SYS.BIN", "never");
    view_.onAppend = [second](const std::string& text) {
      if (text == "Copying... B.BIN\r\n") std::filesystem::remove(second);
    };
    using platform::JoinPath;
    return JoinPath(JoinPath(JoinPath(package_.path(), "Target"), "KMR5"), "B.BIN");
  }

  RecordingUi ui_;
  FakeDialogView view_;
  TempDir package_;
  CQVUpgradeDlg dlg_{view_};
  int majorVersion_;
};

// The rich package: Target sorted by name is .config .hidden EMPTY FLEX KMR5 KNR5
// PNR5 ROOT.BIN flex; MainFrame is BIG.BIN KMR5 PNR5 SYS.BIN. Ticked: KMR5 only.
// Target holds 10,000 bytes (400 of them in the unticked PNR5 signals), MainFrame
// 100,000.
struct PackageFile {
  const char* local;   // below the package folder
  const char* remote;  // below /F0: ("" when it must not arrive)
  std::size_t size;
};
inline const std::vector<PackageFile>& RichPackage() {
  static const std::vector<PackageFile> files = {
      {"Target/.config", "", 50},
      {"Target/.hidden/X.BIN", "", 60},
      {"Target/FLEX/F1.BIN", "FLEX/F1.BIN", 100},
      {"Target/KMR5/SIGNAL/A.SIG", "KMR5/SIGNAL/A.SIG", 200},
      {"Target/KNR5/Signal/B.SIG", "KNR5/Signal/B.SIG", 300},  // case differs: not a signal folder
      {"Target/PNR5/SIGNAL/P.SIG", "", 400},                   // PNR5 unticked
      {"Target/ROOT.BIN", "ROOT.BIN", 9000},
      {"Target/flex/G.BIN", "flex/G.BIN", 0},
      {"MainFrame/BIG.BIN", "SYSTEM/BIG.BIN", 99998},
      {"MainFrame/KMR5/SIGNAL/M.SIG", "SYSTEM/KMR5/SIGNAL/M.SIG", 1},
      {"MainFrame/PNR5/SIGNAL/Q.SIG", "SYSTEM/PNR5/SIGNAL/Q.SIG", 1},  // not a module folder
      {"MainFrame/SYS.BIN", "SYSTEM/SYS.BIN", 0},
  };
  return files;
}

inline void WriteRichPackage(const TempDir& package, FakeDialogView& view) {
  unsigned seed = 1;
  for (const PackageFile& f : RichPackage())
    package.Write(f.local, testing_support::PatternBytes(f.size, seed++));
  package.MakeDir("Target/EMPTY");
  view.checked = {upgrade::IDC_KMR5};
}

inline std::vector<std::string> RichStatusLines(const std::string& address) {
  return {
      "Connecting to QV (" + address + ") .....",
      "Copying ALL modules ...",
      "******  EMPTY  ******",
      "Copying... F1.BIN",  // FLEX: no banner
      "******  KMR5  ******",
      "******  SIGNAL  ******",
      "Copying... A.SIG",
      "******  KNR5  ******",
      "******  Signal  ******",
      "Copying... B.SIG",
      "******  PNR5  ******",  // its SIGNAL folder is made, not entered
      "Copying... ROOT.BIN",
      "******  flex  ******",
      "Copying... G.BIN",
      "Copying System files ...",
      "Copying... BIG.BIN",
      "******  KMR5  ******",
      "******  SIGNAL  ******",
      "Copying... M.SIG",
      "******  PNR5  ******",
      "******  SIGNAL  ******",
      "Copying... Q.SIG",
      "Copying... SYS.BIN",
      "Copy completed!",
  };
}

// Reset, then after every file: Target's share of 10,000 bytes (it ends below 100:
// the PNR5 signals are counted but stay home), then MainFrame's of 100,000.
inline std::vector<int> RichProgress() { return {0, 1, 3, 6, 96, 96, 99, 99, 100, 100}; }

// Writes `entry` below the package's Target folder: a file holding `content`, or,
// when the entry ends in "/", a folder holding the file IN.BIN. Returns whether it
// made a folder.
inline bool WriteTargetEntry(const TempDir& package, const std::string& entry,
                             const std::string& content) {
  const bool folder = !entry.empty() && entry.back() == '/';
  package.Write("Target/" + entry + (folder ? "IN.BIN" : ""), content);
  return folder;
}

// The directory commands that make sure of `name` below `parent` when the drive does
// not have it yet: the parent's catalog, the folder made, and the parent's catalog
// again, which must list it.
inline std::string MakeSure(const std::string& parent, const std::string& name) {
  std::string root = parent == "/F0:" ? "/F0:/" : parent;
  const std::string catalog = "mmem:cdir \"" + parent + "/\"\r\nmmem:cat?\r\n";
  return catalog + "mmem:cdir \"" + root + "\"\r\nmmem:mdir \"" + name + "\"\r\n" + catalog;
}

// The read-back of a folder whose files have all been sent: its catalog, once.
inline std::string Verify(const std::string& folder) {
  return "mmem:cdir \"" + folder + "/\"\r\nmmem:cat?\r\n";
}
// The same, followed by the read-back of each named file's content.
inline std::string Verify(const std::string& folder, const std::vector<std::string>& files) {
  std::string out = Verify(folder);
  for (const std::string& name : files) out += "mmem:data? \"" + folder + "/" + name + "\"\r\n";
  return out;
}

// Each folder's files are checked when the folder is done, after its subfolders; with
// `content`, every file is read back after its folder's catalog.
inline std::string RichDirectoryCommands(bool content = false) {
  auto Verify = [content](const std::string& folder, std::vector<std::string> files = {}) {
    return upgrade_test::Verify(folder, content ? files : std::vector<std::string>{});
  };
  return MakeSure("/F0:", "EMPTY") + MakeSure("/F0:", "FLEX") + Verify("/F0:/FLEX", {"F1.BIN"}) +
         MakeSure("/F0:", "KMR5") + MakeSure("/F0:/KMR5", "SIGNAL") + Verify("/F0:/KMR5/SIGNAL", {"A.SIG"}) +
         MakeSure("/F0:", "KNR5") + MakeSure("/F0:/KNR5", "Signal") + Verify("/F0:/KNR5/Signal", {"B.SIG"}) +
         // The drive does not tell flex from FLEX: the root's catalog lists it already.
         MakeSure("/F0:", "PNR5") + MakeSure("/F0:/PNR5", "SIGNAL") + Verify("/F0:") +
         Verify("/F0:/flex", {"G.BIN"}) + Verify("/F0:", {"ROOT.BIN"}) + MakeSure("/F0:/SYSTEM", "KMR5") +
         MakeSure("/F0:/SYSTEM/KMR5", "SIGNAL") + Verify("/F0:/SYSTEM/KMR5/SIGNAL", {"M.SIG"}) +
         MakeSure("/F0:/SYSTEM", "PNR5") + MakeSure("/F0:/SYSTEM/PNR5", "SIGNAL") +
         Verify("/F0:/SYSTEM/PNR5/SIGNAL", {"Q.SIG"}) + Verify("/F0:/SYSTEM", {"BIG.BIN", "SYS.BIN"});
}

// Every file that must arrive is on the drive byte for byte; nothing else is. The
// drive is a case-blind one (the simulator's "case-blind"), as the instrument's is.
inline void ExpectRichDrive(SimInstrument& sim, const TempDir& package) {
  namespace fs = std::filesystem;
  std::vector<std::string> expected;
  for (const PackageFile& f : RichPackage()) {
    if (*f.remote == '\0') continue;
    // One folder on the drive, which does not tell upper from lower case, is filled
    // from both FLEX and flex; the drive keeps the name it was made with.
    std::string remote = f.remote;
    if (remote.rfind("flex/", 0) == 0) remote.replace(0, 4, "FLEX");
    expected.push_back(remote);
    EXPECT_EQ(testing_support::ReadFile(sim.OnDrive(remote)),
              testing_support::ReadFile(package.path() + "/" + f.local))
        << f.remote;
  }
  std::vector<std::string> files, folders;
  for (auto& e : fs::recursive_directory_iterator(sim.drive())) {
    std::string rel = fs::relative(e.path(), sim.drive()).string();
    (e.is_directory() ? folders : files).push_back(rel);
  }
  std::sort(files.begin(), files.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{
                         "EMPTY", "FLEX", "KMR5", "KMR5/SIGNAL", "KNR5", "KNR5/Signal", "PNR5",
                         "PNR5/SIGNAL", "SYSTEM", "SYSTEM/KMR5", "SYSTEM/KMR5/SIGNAL",
                         "SYSTEM/PNR5", "SYSTEM/PNR5/SIGNAL"}));
  EXPECT_TRUE(fs::is_empty(sim.OnDrive("PNR5/SIGNAL")));
}

// The dialog's own box, with the stop sound that goes with all of them.
inline std::vector<UiEvent> DialogBox(const std::string& text, unsigned flags) {
  return {{UiEvent::kBeep, {}, {}, platform::MB_ICONHAND},
          {UiEvent::kBox, text, kDialogCaption, flags}};
}
inline std::vector<UiEvent> Join(std::vector<UiEvent> a, const std::vector<UiEvent>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline const char* const kSuccess = "Copy successfully completed !\n\nPlease reboot the QV.";
// The last status line of a transfer that stopped at `remotePath`.
inline std::string PartlyUpgraded(const std::string& remotePath) {
  return "COPY FAILED at " + remotePath + ": the QV is only partly upgraded. Run Copy again.";
}

}  // namespace upgrade_test
