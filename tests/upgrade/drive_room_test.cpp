// Room on the drive for a package: what the Copy would write (the ticked modules'
// files), less the files of the same names it writes over, must fit into the drive's
// free bytes. The catalogs that tell which files are replaced are read only when the
// files alone do not fit, and only for folders the drive lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "instrument/answers.h"
#include "platform/socket.h"
#include "platform/ui.h"
#include "tests/support/fake_dialog_view.h"
#include "tests/support/recording_ui.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_helpers.h"
#include "upgrade/application_name.h"
#include "upgrade/qvupgrade_dlg.h"
#include "upgrade/upgrade_text.h"

namespace {

using instrument::CatalogListing;
using testing_support::FakeDialogView;
using testing_support::RecordingUi;
using testing_support::SimInstrument;
using testing_support::TempDir;
using testing_support::UiEvent;

TEST(SpaceNeedTest, AFileTakesItsSizeLessTheFileItReplaces) {
  const struct {
    const char* name;
    std::uint64_t bytes;
    CatalogListing replaced;
    std::uint64_t need;
  } rows[] = {
      {"new file", 600, {}, 600},
      {"replaces a smaller file", 600, {CatalogListing::kSized, 100, {}}, 500},
      {"replaces a file of its size", 600, {CatalogListing::kSized, 600, {}}, 0},
      {"replaces a larger file: no room beyond its own", 600, {CatalogListing::kSized, 5000, {}}, 0},
      {"listed by name alone", 600, {CatalogListing::kNameOnly, 0, {}}, 600},
      {"listed with a size that cannot be read", 600,
       {CatalogListing::kUnreadable, 0, {"X.BIN,BIN,-1"}}, 600},
      {"listed with two sizes", 600,
       {CatalogListing::kConflicting, 100, {"X.BIN,BIN,100", "X.BIN,BIN,200"}}, 600},
      {"beyond 32 bits", 5000000000u, {CatalogListing::kSized, 1000000000u, {}}, 4000000000u},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(upgrade::SpaceNeed(row.bytes, row.replaced), row.need);
  }
}

TEST(SpaceNeedTest, FitsIntoTheFreeBytesReadUnsigned) {
  const struct {
    std::uint64_t needed;
    std::int32_t free;
    bool fits;
    const char* neededText;  // as the message gives them
    const char* freeText;
  } rows[] = {
      {1000, 1000, true, "1,000", "1,000"},
      {1001, 1000, false, "1,001", "1,000"},
      {0, 0, true, "0", "0"},
      {4294967295u, -1, true, "4,294,967,295", "4,294,967,295"},
      {4294967296u, -1, false, "4,294,967,296", "4,294,967,295"},
      {2147483649u, INT32_MIN, false, "2,147,483,649", "2,147,483,648"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.needed);
    EXPECT_EQ(upgrade::FitsOnDrive(row.needed, row.free), row.fits);
    EXPECT_EQ(upgrade::NoSpaceForPackageMessage(row.needed, row.free),
              std::string("There isn't enough space on the QV for this package.\n\nBytes needed: ") +
                  row.neededText + "\nBytes free: " + row.freeText +
                  "\n\nPlease remove some files from the QV first, then try again.");
  }
}

// One drive and what a check of the package makes of it. The package: Target/A.BIN
// (1 byte), Target/KMR5/SIGNAL/S.SIG (600, ticked), Target/PNR5/SIGNAL/P.SIG (5,000,
// not ticked: never sent, never counted), MainFrame/SYS.BIN (800): 1,401 bytes to send.
struct RoomRow {
  const char* name;
  const char* version;
  const char* free;
  std::set<std::string> faults;
  std::map<std::string, std::size_t> drive;  // files with their sizes; "NAME/": a folder
  std::string box;                           // "": the check passes
  int catalogs;  // "mmem:cat?" queries of the whole check, the drive's figures included
};
void PrintTo(const RoomRow& r, std::ostream* os) { *os << r.name; }

class DriveRoomTest : public ::testing::TestWithParam<RoomRow> {
 protected:
  void SetUp() override {
    platform::Timeouts t;
    t.connect = std::chrono::milliseconds(2000);
    t.io = std::chrono::milliseconds(2000);
    t.accept = std::chrono::milliseconds(2000);
    dlg_.Run().SetTimeouts(t);
    package_.Write("Target/A.BIN", "a");
    package_.Write("Target/KMR5/SIGNAL/S.SIG", std::string(600, 's'));
    package_.Write("Target/PNR5/SIGNAL/P.SIG", std::string(5000, 'p'));
    package_.Write("MainFrame/SYS.BIN", std::string(800, 'y'));
    dlg_.SetPackageFolder(package_.path());
    view_.checked = {upgrade::IDC_KMR5};
  }

  RecordingUi ui_;
  FakeDialogView view_;
  TempDir package_;
  CQVUpgradeDlg dlg_{view_};
};

void WriteOnDrive(const std::string& local, std::size_t size) {
  std::filesystem::create_directories(std::filesystem::path(local).parent_path());
  std::ofstream(local, std::ios::binary) << std::string(size, 'o');
}

int Occurrences(const std::string& wire, const std::string& text) {
  int count = 0;
  for (auto at = wire.find(text); at != std::string::npos; at = wire.find(text, at + 1)) ++count;
  return count;
}

TEST_P(DriveRoomTest, PackageLessTheFilesItReplacesMustFit) {
  const RoomRow& row = GetParam();
  sim::Options options = testing_support::WithFaults(row.faults);
  options.version = row.version;
  options.used = "40000000";
  options.free = row.free;
  SimInstrument sim(options);
  for (const auto& [path, size] : row.drive) {
    if (path.back() == '/')
      std::filesystem::create_directories(sim.OnDrive(path));
    else
      WriteOnDrive(sim.OnDrive(path), size);
  }
  view_.SetAddress(sim.address());

  EXPECT_EQ(dlg_.CopyCommand(/*checkOnly=*/true), row.box.empty());

  if (row.box.empty())
    EXPECT_TRUE(ui_.BoxesAndBeeps().empty());
  else
    EXPECT_EQ(ui_.BoxesAndBeeps(),
              (std::vector<UiEvent>{{UiEvent::kBox, row.box, upgrade::kApplicationName,
                                     platform::MB_ICONEXCLAMATION}}));
  const std::string wire = sim.sim().Received("command");
  EXPECT_EQ(Occurrences(wire, "mmem:cat?"), row.catalogs) << wire;
  EXPECT_EQ(wire.find("mmem:mdir"), std::string::npos);
  EXPECT_EQ(wire.find("mmem:data"), std::string::npos);
}

std::string NoRoom(const char* needed, const char* free) {
  return std::string("There isn't enough space on the QV for this package.\n\nBytes needed: ") +
         needed + "\nBytes free: " + free +
         "\n\nPlease remove some files from the QV first, then try again.";
}

INSTANTIATE_TEST_SUITE_P(
    Drives, DriveRoomTest,
    ::testing::Values(
        RoomRow{"FitsAsItIsWithoutReadingACatalog", "5.6", "1401", {}, {{"SYSTEM/", 0}},
                "", 1},
        RoomRow{"NegativeFreeCountIsReadUnsigned", "5.6", "-1", {}, {{"SYSTEM/", 0}}, "", 1},
        // root, then the root again for SYSTEM, then SYSTEM; KMR5 is not listed.
        RoomRow{"TooLargeForAFreshDrive", "5.6", "1400", {}, {{"SYSTEM/", 0}},
                NoRoom("1,401", "1,400"), 4},
        RoomRow{"FitsBecauseItReplacesFiles", "5.6", "1000", {},
                {{"SYSTEM/SYS.BIN", 800}, {"KMR5/SIGNAL/S.SIG", 100}}, "", 6},
        RoomRow{"ALargerFileReplacedMakesNoRoomBeyondItsReplacement", "5.6", "600", {},
                {{"SYSTEM/SYS.BIN", 5000}}, NoRoom("601", "600"), 4},
        RoomRow{"ASameNamedFileInAnotherFolderIsNotReplaced", "5.6", "1000", {},
                {{"SYSTEM/", 0}, {"SYS.BIN", 800}}, NoRoom("1,401", "1,000"), 4},
        RoomRow{"ACatalogWithoutSizesMakesNoRoom", "5.6", "1000", {"catalog-no-sizes"},
                {{"SYSTEM/SYS.BIN", 800}}, NoRoom("1,401", "1,000"), 4},
        // An instrument that stays in the root when asked for the missing KMR5 would
        // list the root's S.SIG as the one replaced.
        RoomRow{"AFolderTheDriveDoesNotListIsNeverRead", "5.6", "1000",
                {"cdir-missing-ignored"}, {{"SYSTEM/", 0}, {"S.SIG", 600}},
                NoRoom("1,401", "1,000"), 4},
        RoomRow{"TheVersionsThresholdComesFirst", "5.01", "1000", {}, {{"SYSTEM/", 0}},
                "There isn't enough space to upgrade QV450.\n\nPlease remove some pictures or "
                "LOGO files first, then try again.",
                1}),
    [](const ::testing::TestParamInfo<RoomRow>& info) { return std::string(info.param.name); });

}  // namespace
