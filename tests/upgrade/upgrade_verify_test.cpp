// The read-back after each folder: on either path, a file the instrument lost or cut
// short stops the run with a message that names it; an instrument whose catalog gives
// no sizes is not held against the run.
#include <filesystem>
#include <string>
#include <vector>

#include "ftp/ftp_comm.h"
#include "instrument/tcp_comm.h"
#include "tests/upgrade/upgrade_fixture.h"
#include "upgrade/upgrade_text.h"

namespace upgrade_test {
namespace {

struct Row {
  const char* name;
  int majorVersion;   // 10: block path, 5: FTP path
  const char* fault;  // of the simulator
  bool succeeds;
  std::string box;  // the one box of a failed run
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// Target: A.BIN (5 bytes) at the root, KMR5/B.BIN below; MainFrame: S.BIN. A.BIN is
// the first file the instrument stores, so the faults strike it; the root folder is
// read back only after KMR5, so the run stops after B.BIN and before MainFrame.
class VerifyTest : public UpgradeFixture, public ::testing::WithParamInterface<Row> {
 protected:
  VerifyTest() : UpgradeFixture(GetParam().majorVersion) {}
  void TearDown() override {
    for (int i = 0; i < 200 && (BlockTransferWorkersRunning() > 0 || platform::WorkersRunning() > 0);
         ++i)
      platform::SleepMs(10);
    UpgradeFixture::TearDown();
  }
};

TEST_P(VerifyTest, WholeUpgradeAgainstAnInstrumentThatSpoilsOrHidesAFile) {
  const Row& r = GetParam();
  SimInstrument sim(WithFaults({r.fault}));
  PrepareDrive(sim);
  package_.Write("Target/A.BIN", "alpha");
  package_.Write("Target/KMR5/B.BIN", "bravo!");
  package_.Write("MainFrame/S.BIN", "system");
  dlg_.m_strIP = sim.address();

  EXPECT_EQ(dlg_.RunUpgrade(), r.succeeds);

  std::vector<std::string> lines = {"Connecting to QV (" + sim.address() + ") .....",
                                    "Copying ALL modules ...", "Copying... A.BIN",
                                    "******  KMR5  ******", "Copying... B.BIN"};
  if (r.succeeds) {
    // Said once, at the end, though every folder read back lacked sizes.
    lines.insert(lines.end(), {"Copying System files ...", "Copying... S.BIN",
                               upgrade::kNoSizesLine, "Copy completed!"});
    EXPECT_EQ(ui_.BoxesAndBeeps(), DialogBox(kSuccess, platform::MB_ICONINFORMATION));
    EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("SYSTEM/S.BIN")), "system");
  } else {
    EXPECT_EQ(ui_.BoxesAndBeeps(), DialogBox(r.box, platform::MB_ICONHAND));
    EXPECT_FALSE(std::filesystem::exists(sim.OnDrive("SYSTEM/S.BIN"))) << "the run stopped";
    EXPECT_FALSE(view_.WarningVisible());
    EXPECT_EQ(view_.closePosts, 0);
    // The file that differs is where the run stopped, though later files were sent.
    lines.push_back("COPY FAILED at /F0:/A.BIN: the QV is only partly upgraded. Run Copy again.");
  }
  EXPECT_EQ(view_.StatusLines(), lines);
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("KMR5/B.BIN")), "bravo!");
  ExpectWaitCursorEnded();
}

const std::string kLost =
    "The QV does not hold \"/F0:/A.BIN\" as it was sent.\n\n"
    "Bytes sent: 5\nBytes found: none (the file is missing)";
const std::string kShort =
    "The QV does not hold \"/F0:/A.BIN\" as it was sent.\n\nBytes sent: 5\nBytes found: 4";

INSTANTIATE_TEST_SUITE_P(
    Instruments, VerifyTest,
    ::testing::Values(Row{"BlockFileLost", 10, "drop-file", false, kLost},
                      Row{"BlockFileShort", 10, "short-file", false, kShort},
                      Row{"BlockCatalogWithoutSizes", 10, "catalog-no-sizes", true, ""},
                      Row{"FtpFileLost", 5, "drop-file", false, kLost},
                      Row{"FtpFileShort", 5, "short-file", false, kShort},
                      Row{"FtpCatalogWithoutSizes", 5, "catalog-no-sizes", true, ""}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace upgrade_test
