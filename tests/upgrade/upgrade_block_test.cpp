// The upgrade end to end on the block path ("mmem:data" on the command port), and
// every way out of the run and of the tree transfer.
#include <filesystem>

#include "instrument/tcp_comm.h"
#include "tests/support/recording_ui.h"
#include "tests/upgrade/upgrade_fixture.h"

namespace upgrade_test {
namespace {

using testing_support::ErrorBox;

class BlockUpgradeTest : public UpgradeFixture {
 protected:
  BlockUpgradeTest() : UpgradeFixture(10) {}
  void TearDown() override {
    // A failed worker may still be finishing after its box; let it go first, and fail
    // the test when it does not end: the next test would share its sockets and host.
    EXPECT_TRUE(dlg_.Run().WaitForWorkers(platform::kWorkersEndBoundMs)) << "a worker did not end";
    UpgradeFixture::TearDown();
  }
};

// The connections that carried "mmem:data" blocks, and the directory commands of all
// the others, in order.
std::vector<std::string> Blocks(SimInstrument& sim) {
  std::vector<std::string> out;
  for (const auto& c : sim.sim().Transcript())
    if (c.service == "command" && c.received.rfind("mmem:data", 0) == 0) out.push_back(c.received);
  return out;
}
std::string DirectoryCommands(SimInstrument& sim) {
  std::string out;
  for (const auto& c : sim.sim().Transcript())
    if (c.service == "command" && c.received.rfind("mmem:data", 0) != 0) out += c.received;
  return out;
}

TEST_F(BlockUpgradeTest, WorkedOrderForOneSignalFile) {
  SimInstrument sim;
  PrepareDrive(sim);
  package_.Write("Target/KMR5/SIGNAL/A.SIG", "signal");
  view_.checked = {upgrade::IDC_KMR5};
  dlg_.SetAddress(sim.address());

  EXPECT_TRUE(dlg_.RunUpgrade());

  EXPECT_EQ(view_.StatusLines(),
            (std::vector<std::string>{"Connecting to QV (" + sim.address() + ") .....",
                                      "Copying ALL modules ...", "******  KMR5  ******",
                                      "******  SIGNAL  ******", "Copying... A.SIG",
                                      "Copy completed!"}));
  auto transcript = sim.sim().Transcript();
  ASSERT_EQ(transcript.size(), 3u);  // command connection, block, reopened connection
  EXPECT_EQ(transcript[0].received, MakeSure("/F0:", "KMR5") + MakeSure("/F0:/KMR5", "SIGNAL"));
  EXPECT_EQ(transcript[1].received, "mmem:data \"/F0:/KMR5/SIGNAL/A.SIG\",#16signal\r\n");
  // The read-back: the catalog, then the file's content.
  EXPECT_EQ(transcript[2].received, Verify("/F0:/KMR5/SIGNAL", {"A.SIG"}));
  EXPECT_EQ(view_.progress, (std::vector<int>{0, 100}));
  EXPECT_EQ(ui_.BoxesAndBeeps(), DialogBox(kSuccess, platform::MB_ICONINFORMATION));
  EXPECT_EQ(view_.visibility, (std::vector<std::string>{"show 1017", "hide 1017"}));
  EXPECT_EQ(view_.closePosts, 1);
  EXPECT_EQ(dlg_.CommandChannel(), nullptr);
  EXPECT_EQ(dlg_.FtpChannel(), nullptr);
  EXPECT_EQ(dlg_.OsVersionInfo().dwOSVersionInfoSize, 156u);
  EXPECT_EQ(dlg_.OsVersionInfo().dwMajorVersion, 10u);
  EXPECT_EQ(WaitCursorsAtBox(kSuccess), 1) << "the run's wait cursor is on until the box closes";
  ExpectWaitCursorEnded();
}

// Each module's check box governs exactly its own signal folder below the drive's
// root: the ticked module's signal files arrive, every other module gets its SIGNAL
// directory but none of its files.
TEST_F(BlockUpgradeTest, EachCheckBoxGovernsItsOwnModulesSignals) {
  struct Module {
    const char* name;
    int checkBox;
    bool CQVUpgradeDlg::*flag;
  } const modules[] = {
      {"KMR5", upgrade::IDC_KMR5, &CQVUpgradeDlg::m_bKMR5},
      {"KNR5", upgrade::IDC_KNR5, &CQVUpgradeDlg::m_bKNR5},
      {"KNXR5", upgrade::IDC_KNXR5, &CQVUpgradeDlg::m_bKNXR5},
      {"LR5", upgrade::IDC_LR5, &CQVUpgradeDlg::m_bLR5},
      {"PNR5", upgrade::IDC_PNR5, &CQVUpgradeDlg::m_bPNR5},
      {"PNXR5", upgrade::IDC_PNXR5, &CQVUpgradeDlg::m_bPNXR5},
      {"PQ8R5", upgrade::IDC_PQ8R5, &CQVUpgradeDlg::m_bPQ8R5},
  };
  for (const Module& m : modules)
    package_.Write(std::string("Target/") + m.name + "/SIGNAL/" + m.name + ".SIG", m.name);

  for (const Module& ticked : modules) {
    SCOPED_TRACE(ticked.name);
    SimInstrument sim;
    PrepareDrive(sim);
    dlg_.SetAddress(sim.address());
    view_.checked = {ticked.checkBox};
    view_.statusText.clear();

    EXPECT_TRUE(dlg_.RunUpgrade());

    std::vector<std::string> lines = {"Connecting to QV (" + sim.address() + ") .....",
                                      "Copying ALL modules ..."};
    for (const Module& m : modules) {
      EXPECT_EQ(dlg_.*m.flag, &m == &ticked) << m.name;
      EXPECT_TRUE(std::filesystem::is_directory(sim.OnDrive(std::string(m.name) + "/SIGNAL")))
          << m.name;
      lines.push_back(std::string("******  ") + m.name + "  ******");
      if (&m != &ticked) {
        EXPECT_FALSE(std::filesystem::exists(sim.OnDrive(std::string(m.name) + "/SIGNAL/" +
                                                         m.name + ".SIG")))
            << m.name;
        continue;
      }
      lines.push_back("******  SIGNAL  ******");
      lines.push_back(std::string("Copying... ") + m.name + ".SIG");
      EXPECT_EQ(testing_support::ReadFile(
                    sim.OnDrive(std::string(m.name) + "/SIGNAL/" + m.name + ".SIG")),
                m.name);
    }
    lines.push_back("Copy completed!");
    EXPECT_EQ(view_.StatusLines(), lines);
  }
}

TEST_F(BlockUpgradeTest, RichPackageArrivesWholeAndInOrder) {
#ifdef _WIN32
  GTEST_SKIP() << "the package holds FLEX and flex side by side, which a Windows file system "
                  "cannot; the end-to-end upgrades of the Windows suite send whole packages";
#endif
  // The drive does not tell upper from lower case, as the instrument's does.
  SimInstrument sim(WithFaults({"case-blind"}));
  PrepareDrive(sim);
  WriteRichPackage(package_, view_);
  dlg_.SetAddress(sim.address());

  EXPECT_TRUE(dlg_.RunUpgrade());

  EXPECT_EQ(view_.StatusLines(), RichStatusLines(sim.address()));
  EXPECT_EQ(view_.progress, RichProgress());
  EXPECT_EQ(DirectoryCommands(sim), RichDirectoryCommands(true));
  std::vector<std::string> blocks = Blocks(sim);
  ASSERT_EQ(blocks.size(), 9u);
  const std::string first = "mmem:data \"/F0:/FLEX/F1.BIN\",#3100";
  EXPECT_EQ(blocks[0].substr(0, first.size()), first);
  EXPECT_EQ(blocks[7], "mmem:data \"/F0:/SYSTEM/PNR5/SIGNAL/Q.SIG\",#11" +
                           testing_support::ReadFile(package_.path() + "/MainFrame/PNR5/SIGNAL/Q.SIG") +
                           "\r\n");
  EXPECT_EQ(blocks[8], "mmem:data \"/F0:/SYSTEM/SYS.BIN\",#10\r\n");
  ExpectRichDrive(sim, package_);
  EXPECT_TRUE(sim.sim().BlockErrors().empty());
  EXPECT_EQ(ui_.BoxesAndBeeps(), DialogBox(kSuccess, platform::MB_ICONINFORMATION));
  for (const auto& c : sim.sim().Transcript()) EXPECT_NE(c.service, "ftp") << "no FTP traffic";
}

TEST_F(BlockUpgradeTest, MissingPackageFoldersAreSkippedWithoutAWord) {
  SimInstrument sim;
  PrepareDrive(sim);
  dlg_.SetAddress(sim.address());
  {
    SCOPED_TRACE("neither folder");
    EXPECT_TRUE(dlg_.RunUpgrade());
    EXPECT_EQ(view_.StatusLines(),
              (std::vector<std::string>{"Connecting to QV (" + sim.address() + ") .....",
                                        "Copy completed!"}));
  }
  {
    SCOPED_TRACE("Target with empty folders only, MainFrame with a file");
    package_.MakeDir("Target/KMR5/SIGNAL");
    package_.Write("MainFrame/SYS.BIN", "sys");
    view_.statusText.clear();
    EXPECT_TRUE(dlg_.RunUpgrade());
    EXPECT_EQ(view_.StatusLines(),
              (std::vector<std::string>{"Connecting to QV (" + sim.address() + ") .....",
                                        "Copying System files ...", "Copying... SYS.BIN",
                                        "Copy completed!"}));
    EXPECT_FALSE(std::filesystem::exists(sim.OnDrive("KMR5"))) << "an empty tree is not sent";
    EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("SYSTEM/SYS.BIN")), "sys");
  }
  EXPECT_EQ(ui_.Boxes().size(), 2u);  // the two success boxes, nothing else
}

TEST_F(BlockUpgradeTest, CommandChannelThatCannotConnect) {
  SimInstrument sim(WithFaults({"refuse"}));
  package_.Write("Target/A.BIN", "a");
  dlg_.SetAddress(sim.address());

  EXPECT_FALSE(dlg_.RunUpgrade());

  EXPECT_EQ(ui_.BoxesAndBeeps(), ErrorBox("Cannot connect to \"" + sim.address() + "\""));
  EXPECT_EQ(view_.StatusLines(),
            std::vector<std::string>{"Connecting to QV (" + sim.address() + ") ....."});
  EXPECT_FALSE(view_.WarningVisible());
  ASSERT_NE(dlg_.CommandChannel(), nullptr) << "kept until the next run or the end of the dialog";
  EXPECT_FALSE(dlg_.CommandChannel()->m_bConnected);
  EXPECT_EQ(dlg_.FtpChannel(), nullptr);
  EXPECT_EQ(view_.closePosts, 0);
  EXPECT_EQ(WaitCursorsAtBox("Cannot connect to \"" + sim.address() + "\""), 1)
      << "only the connect's own cursor: the run's comes after the channels stand";
  ExpectWaitCursorEnded();
}

// After a block the command connection is opened again. When that fails the walk
// goes on: the next file still goes out on a connection of its own (and fails
// there, the instrument being gone), and a folder met with the command connection
// closed cannot be made sure of, which stops the transfer without a further box.
TEST_F(BlockUpgradeTest, CommandPortLostAfterABlock) {
#ifdef _WIN32
  GTEST_SKIP() << "the simulator stops listening by shutting its listener down, which Windows "
                  "sockets do not support";
#endif
  struct Row {
    const char* name;
    const char* second;  // the entry after A.BIN; a trailing "/" makes it a folder
    std::vector<std::string> boxesAfterReconnect;
  } const rows[] = {
      {"next file", "B.BIN", {"Error: cannot Connect"}},
      {"next folder", "SUB/", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SimInstrument sim(WithFaults({"refuse-after-data"}));
    PrepareDrive(sim);
    TempDir package;
    package.Write("Target/A.BIN", "first");
    const bool folder = WriteTargetEntry(package, r.second, "never");
    package.Write("MainFrame/SYS.BIN", "never");
    dlg_.SetPackageFolder(package.path());
    dlg_.SetAddress(sim.address());
    ui_.Clear();

    EXPECT_FALSE(dlg_.RunUpgrade());
    ASSERT_TRUE(dlg_.Run().WaitForWorkers(platform::kWorkersEndBoundMs)) << "a worker did not end";

    std::vector<UiEvent> boxes = ErrorBox("Cannot connect to \"" + sim.address() + "\"");
    for (const std::string& text : r.boxesAfterReconnect)
      boxes = Join(boxes, ErrorBox(text));
    EXPECT_EQ(ui_.BoxesAndBeeps(), boxes);
    std::vector<std::string> lines = {"Connecting to QV (" + sim.address() + ") .....",
                                      "Copying ALL modules ...", "Copying... A.BIN"};
    if (!folder) lines.push_back("Copying... B.BIN");
    lines.push_back(PartlyUpgraded(folder ? "/F0:/SUB" : "/F0:/B.BIN"));
    EXPECT_EQ(view_.StatusLines(), lines);
    EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("A.BIN")), "first");
    EXPECT_FALSE(std::filesystem::exists(sim.OnDrive("SUB")));
    EXPECT_FALSE(std::filesystem::exists(sim.OnDrive("SYSTEM/SYS.BIN")));
    EXPECT_FALSE(view_.WarningVisible());
    EXPECT_EQ(view_.closePosts, 0);
    ExpectWaitCursorEnded();
  }
}

// A file that fails in the middle of a tree stops the whole tree, the folders above
// it included; what was sent stays; a second Copy in the same dialog then completes.
TEST_F(BlockUpgradeTest, FileFailingMidTreeThenASecondCopy) {
  SimInstrument sim;
  PrepareDrive(sim);
  WritePackageFailingMidTree();
  view_.SetAddress(sim.address());
  // How many boxes had been shown when the failure's status line came.
  std::size_t boxesAtFailureLine = 0;
  view_.onAppend = [failing = view_.onAppend, &boxesAtFailureLine, this](const std::string& text) {
    failing(text);
    if (text.rfind("COPY FAILED", 0) == 0) boxesAtFailureLine = ui_.Boxes().size();
  };

  dlg_.OnCopy();

  EXPECT_EQ(ui_.BoxesAndBeeps(), ErrorBox("Error: cannot Read From File"));
  EXPECT_EQ(view_.StatusLines(),
            (std::vector<std::string>{"Connecting to QV (" + sim.address() + ") .....",
                                      "Copying ALL modules ...", "******  KMR5  ******",
                                      "Copying... A.BIN", "Copying... B.BIN",
                                      PartlyUpgraded("/F0:/KMR5/B.BIN")}));
  EXPECT_EQ(boxesAtFailureLine, 1u) << "the line follows the failure's box";
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("KMR5/A.BIN")), "first");
  EXPECT_FALSE(std::filesystem::exists(sim.OnDrive("ZZZ")));
  EXPECT_FALSE(view_.WarningVisible());
  ASSERT_NE(dlg_.CommandChannel(), nullptr);
  EXPECT_FALSE(dlg_.CommandChannel()->m_bConnected);
  EXPECT_EQ(view_.closePosts, 0);
  EXPECT_EQ(view_.progress, (std::vector<int>{0, 31}));  // 5 of 16 bytes
  ExpectWaitCursorEnded();

  // Second Copy: the file is back; directories that exist are only looked up.
  view_.onAppend = nullptr;
  package_.Write("Target/KMR5/B.BIN", "second");
  view_.checked = {upgrade::IDC_PNR5};
  ui_.Clear();
  std::size_t before = sim.sim().Transcript().size();
  dlg_.OnCopy();

  EXPECT_EQ(view_.StatusLines(),
            (std::vector<std::string>{"Connecting to QV (" + sim.address() + ") .....",
                                      "Copying ALL modules ...", "******  KMR5  ******",
                                      "Copying... A.BIN", "Copying... B.BIN", "******  ZZZ  ******",
                                      "Copying... C.BIN", "Copying System files ...",
                                      "Copying... SYS.BIN", "Copy completed!"}));
  EXPECT_TRUE(dlg_.m_bPNR5) << "check boxes are read at the start of every run";
  EXPECT_FALSE(dlg_.m_bKMR5);
  EXPECT_EQ(ui_.BoxesAndBeeps(), DialogBox(kSuccess, platform::MB_ICONINFORMATION));
  auto transcript = sim.sim().Transcript();
  // The checks' three connections, then the run's: KMR5 exists now (two commands).
  ASSERT_GT(transcript.size(), before + 3);
  EXPECT_EQ(transcript[before + 3].received, "mmem:cdir \"/F0:/\"\r\nmmem:cat?\r\n");
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("KMR5/B.BIN")), "second");
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("ZZZ/C.BIN")), "never");
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("SYSTEM/SYS.BIN")), "never");
  EXPECT_EQ(view_.closePosts, 1);
  EXPECT_EQ(dlg_.CommandChannel(), nullptr);
  ExpectWaitCursorEnded();
}

// A package file that changes between the checks and its turn (a package still being
// unpacked beside the run) is not sent: what the instrument would hold is not what
// the checks passed. The files before it went out and stay; nothing after it is sent.
TEST_F(BlockUpgradeTest, FileChangedSinceThePlanIsNotSent) {
  struct Row {
    const char* name;
    const char* later;  // B.BIN's bytes when its turn comes ("second" when planned)
  } rows[] = {{"shrunk", "sec"}, {"grown", "second, and more"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SimInstrument sim;
    PrepareDrive(sim);
    TempDir package;
    package.Write("Target/A.BIN", "first");
    package.Write("Target/B.BIN", "second");
    const std::string changed =
        (std::filesystem::path(package.path()) / "Target" / "B.BIN").string();
    package.Write("Target/C.BIN", "never");
    dlg_.SetPackageFolder(package.path());
    dlg_.SetAddress(sim.address());
    ui_.Clear();
    ASSERT_TRUE(dlg_.CheckPackage());
    package.Write("Target/B.BIN", r.later);

    EXPECT_FALSE(dlg_.RunUpgrade());

    EXPECT_EQ(ui_.BoxesAndBeeps(),
              DialogBox("Can not copy \"" + changed + "\".\n\nIt has "
                            "changed since the package was checked: it held 6 bytes then and "
                            "holds " + std::to_string(std::string(r.later).size()) +
                            " now. Leave the package as it is while it is copied, then run "
                            "Copy again.",
                        platform::MB_ICONHAND));
    EXPECT_EQ(view_.StatusLines().back(), PartlyUpgraded("/F0:/B.BIN"));
    EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("A.BIN")), "first");
    EXPECT_FALSE(std::filesystem::exists(sim.OnDrive("B.BIN")));
    EXPECT_FALSE(std::filesystem::exists(sim.OnDrive("C.BIN")));
    // A failed run keeps its command connection; it ends before the simulator does.
    dlg_.CommandChannel()->Disconnect();
  }
}

// Names that would end a quoted path early, or start a line of their own, never go
// on the wire: the package is refused with a message that names the file before the
// first connection, and nothing of it is sent (not even the sound files before it).
TEST_F(BlockUpgradeTest, UnsafeNamesAreRefusedBeforeAnythingIsSent) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses these names itself: no such file can be in a package there";
#endif
  struct Row {
    const char* name;
    std::string entry;  // below Target; a trailing "/" makes it a folder
    std::string shown;  // how the message names it below Target
  } rows[] = {
      {"quote in a file name", "A\"B.BIN", "A\\\"B.BIN"},
      {"line feed in a file name", "X\nmmem:mdir \"EVIL\"", "X\\nmmem:mdir \\\"EVIL\\\""},
      {"carriage return in a folder name", "SUB\rEVIL/", "SUB\\rEVIL"},
      {"control character in a folder name", std::string("SUB\x01") + "/", "SUB\\x01"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SimInstrument sim;
    PrepareDrive(sim);
    TempDir package;
    package.Write("Target/0OK.BIN", "ok");
    WriteTargetEntry(package, r.entry, "bad");
    package.Write("Target/zzz.BIN", "never");
    dlg_.SetPackageFolder(package.path());
    dlg_.SetAddress(sim.address());
    ui_.Clear();

    EXPECT_FALSE(dlg_.RunUpgrade());

    EXPECT_EQ(ui_.BoxesAndBeeps(),
              DialogBox("Can not copy \"" + package.path() + "/Target/" + r.shown +
                            "\".\n\nIts name holds a double quote or a control character, "
                            "which cannot be sent to the QV.",
                        platform::MB_ICONHAND));
    EXPECT_TRUE(sim.sim().Transcript().empty()) << "no connection was made";
    EXPECT_FALSE(std::filesystem::exists(sim.OnDrive("0OK.BIN")));
    EXPECT_EQ(view_.StatusLines(),
              std::vector<std::string>{"Connecting to QV (" + sim.address() + ") ....."});
    EXPECT_FALSE(view_.WarningVisible());
    ExpectWaitCursorEnded();
  }
}

// The transfer on its own: a local folder that does not exist is done at once, and
// the instrument hears nothing.
TEST_F(BlockUpgradeTest, MissingLocalFolderIsDoneAtOnce) {
  SimInstrument sim;
  dlg_.AdoptChannels(std::make_unique<CTCPComm>());
  ASSERT_TRUE(dlg_.CommandChannel()->Connect(sim.address()));
  upgrade::PackageTree tree;
  upgrade::PackageRefusal refusal;
  ASSERT_TRUE(upgrade::PlanPackageFolder(package_.path() + "/Nowhere", {}, tree, refusal));
  EXPECT_TRUE(dlg_.TransferTree(tree.root, "/F0:"));
  dlg_.CommandChannel()->Disconnect();
  for (const auto& c : sim.sim().Transcript()) EXPECT_EQ(c.received, "");
}

}  // namespace
}  // namespace upgrade_test
