// The upgrade end to end on the FTP path (files stored through the instrument's FTP
// server, active data connections to our port 20), and every way out of the run.
#include <filesystem>

#include "ftp/ftp_comm.h"
#include "instrument/tcp_comm.h"
#include "tests/upgrade/upgrade_fixture.h"

namespace upgrade_test {
namespace {

using testing_support::ErrorBox;
using testing_support::SocketErrorBox;

class FtpUpgradeTest : public UpgradeFixture {
 protected:
  FtpUpgradeTest() : UpgradeFixture(5) {}
  // A failed upload's worker publishes its failure before it shows its box, so the
  // box may come after StoreFile has returned; wait (bounded) for it.
  void WaitForBox() { EXPECT_TRUE(testing_support::WaitForBoxes(ui_, 1)) << "no box came"; }
};

std::vector<std::string> Connections(SimInstrument& sim, const std::string& service) {
  std::vector<std::string> out;
  for (const auto& c : sim.sim().Transcript())
    if (c.service == service) out.push_back(c.received);
  return out;
}

// The control lines after the login's PORT line (whose address depends on the route).
// Every later PORT line must repeat the login's, before each STOR: it shows as "PORT".
std::string AfterPort(const std::string& control) {
  std::size_t port = control.find("PORT ");
  if (port == std::string::npos) return "<no PORT>";
  const std::size_t end = control.find("\r\n", port) + 2;
  const std::string portLine = control.substr(port, end - port);
  std::string rest = control.substr(end);
  for (std::size_t at; (at = rest.find(portLine)) != std::string::npos;)
    rest.replace(at, portLine.size(), "PORT\r\n");
  return rest;
}

TEST_F(FtpUpgradeTest, RichPackageArrivesWholeAndInOrder) {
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

  EXPECT_EQ(dlg_.OsVersionInfo().dwMajorVersion, 5u);
  EXPECT_EQ(view_.StatusLines(), RichStatusLines(sim.address()));
  EXPECT_EQ(view_.progress, RichProgress());
  // One command connection for the whole run: the directory commands only.
  EXPECT_EQ(Connections(sim, "command"), std::vector<std::string>{RichDirectoryCommands()});
  std::vector<std::string> control = Connections(sim, "ftp");
  ASSERT_EQ(control.size(), 1u);
  EXPECT_EQ(control[0].rfind("USER bramel\r\nPASS vellori38\r\nPORT ", 0), 0u);
  EXPECT_EQ(AfterPort(control[0]),
            // Each folder's files are read back (RETR) once its catalog lists them.
            "TYPE I\r\nCWD /F0:\r\n"
            "PORT\r\nSTOR /F0:/FLEX/F1.BIN\r\nPORT\r\nRETR /F0:/FLEX/F1.BIN\r\n"
            "PORT\r\nSTOR /F0:/KMR5/SIGNAL/A.SIG\r\nPORT\r\nRETR /F0:/KMR5/SIGNAL/A.SIG\r\n"
            "PORT\r\nSTOR /F0:/KNR5/Signal/B.SIG\r\nPORT\r\nRETR /F0:/KNR5/Signal/B.SIG\r\n"
            "PORT\r\nSTOR /F0:/ROOT.BIN\r\n"
            "PORT\r\nSTOR /F0:/flex/G.BIN\r\nPORT\r\nRETR /F0:/flex/G.BIN\r\n"
            "PORT\r\nRETR /F0:/ROOT.BIN\r\n"
            "PORT\r\nSTOR /F0:/SYSTEM/BIG.BIN\r\n"
            "PORT\r\nSTOR /F0:/SYSTEM/KMR5/SIGNAL/M.SIG\r\nPORT\r\nRETR /F0:/SYSTEM/KMR5/SIGNAL/M.SIG\r\n"
            "PORT\r\nSTOR /F0:/SYSTEM/PNR5/SIGNAL/Q.SIG\r\nPORT\r\nRETR /F0:/SYSTEM/PNR5/SIGNAL/Q.SIG\r\n"
            "PORT\r\nSTOR /F0:/SYSTEM/SYS.BIN\r\n"
            "PORT\r\nRETR /F0:/SYSTEM/BIG.BIN\r\nPORT\r\nRETR /F0:/SYSTEM/SYS.BIN\r\n"
            "QUIT\r\n");
  EXPECT_EQ(Connections(sim, "ftp-data").size(), 18u) << "one for each STOR and each RETR";
  ExpectRichDrive(sim, package_);
  EXPECT_EQ(ui_.BoxesAndBeeps(), DialogBox(kSuccess, platform::MB_ICONINFORMATION));
  EXPECT_EQ(view_.closePosts, 1);
  EXPECT_EQ(dlg_.FtpChannel(), nullptr);
  EXPECT_EQ(dlg_.CommandChannel(), nullptr);
  ExpectWaitCursorEnded();
}

// No package beside the program: the channels are still opened and closed (login,
// image type, drive, QUIT), the run completes and nothing is stored.
TEST_F(FtpUpgradeTest, MissingPackageFoldersAreSkippedWithoutAWord) {
  SimInstrument sim;
  PrepareDrive(sim);
  dlg_.SetAddress(sim.address());

  EXPECT_TRUE(dlg_.RunUpgrade());

  EXPECT_EQ(view_.StatusLines(),
            (std::vector<std::string>{"Connecting to QV (" + sim.address() + ") .....",
                                      "Copy completed!"}));
  std::vector<std::string> control = Connections(sim, "ftp");
  ASSERT_EQ(control.size(), 1u);
  EXPECT_EQ(AfterPort(control[0]), "TYPE I\r\nCWD /F0:\r\nQUIT\r\n");
  EXPECT_EQ(Connections(sim, "command"), std::vector<std::string>{""});
  EXPECT_TRUE(Connections(sim, "ftp-data").empty());
  EXPECT_EQ(ui_.BoxesAndBeeps(), DialogBox(kSuccess, platform::MB_ICONINFORMATION));
  EXPECT_EQ(view_.closePosts, 1);
  ExpectWaitCursorEnded();
}

TEST_F(FtpUpgradeTest, FailedVersionQueryTakesTheFtpPath) {
  dlg_.SetOsVersionReader(ReportingMajorVersion(-1));  // the version query fails
  SimInstrument sim(WithFaults({"ftp-refuse"}));
  dlg_.SetAddress(sim.address());
  EXPECT_FALSE(dlg_.RunUpgrade());
  EXPECT_EQ(dlg_.OsVersionInfo().dwMajorVersion, 0u);
  EXPECT_EQ(dlg_.OsVersionInfo().dwOSVersionInfoSize, 156u);
  EXPECT_EQ(ui_.BoxesAndBeeps(), SocketErrorBox("Connection refused. : Connect"));
}

TEST_F(FtpUpgradeTest, LoginFails) {
  SimInstrument sim(WithFaults({"ftp-refuse"}));
  package_.Write("Target/A.BIN", "a");
  dlg_.SetAddress(sim.address());

  EXPECT_FALSE(dlg_.RunUpgrade());

  EXPECT_EQ(ui_.BoxesAndBeeps(), SocketErrorBox("Connection refused. : Connect"));
  EXPECT_FALSE(view_.WarningVisible());
  EXPECT_NE(dlg_.FtpChannel(), nullptr) << "kept, not logged in";
  EXPECT_EQ(dlg_.CommandChannel(), nullptr) << "the command channel is not reached";
  EXPECT_TRUE(Connections(sim, "command").empty());
  EXPECT_EQ(view_.closePosts, 0);
  ExpectWaitCursorEnded();
}

TEST_F(FtpUpgradeTest, TypeImageRefusedThenQuit) {
  SimInstrument sim(WithFaults({"reject-type"}));
  dlg_.SetAddress(sim.address());

  EXPECT_FALSE(dlg_.RunUpgrade());

  EXPECT_EQ(ui_.BoxesAndBeeps(),
            Join(ErrorBox("Error : 504 Command not implemented for that parameter."),
                 DialogBox("FTP Error: Type Set I", platform::MB_OK)));
  EXPECT_FALSE(view_.WarningVisible());
  ASSERT_NE(dlg_.FtpChannel(), nullptr);
  EXPECT_EQ(dlg_.CommandChannel(), nullptr);
  EXPECT_TRUE(Connections(sim, "command").empty());
  ExpectWaitCursorEnded();

  // Quit logs the client out (it is still logged in) and ends the dialog.
  dlg_.OnQuit();
  EXPECT_EQ(dlg_.FtpChannel(), nullptr);
  EXPECT_EQ(view_.endResults, std::vector<int>{platform::IDOK});
  std::string control = Connections(sim, "ftp").at(0);
  EXPECT_EQ(AfterPort(control), "TYPE I\r\nQUIT\r\n");
}

// The command channel fails after the login: the FTP client stays logged in until
// the next Copy, which quits it before it logs in anew.
TEST_F(FtpUpgradeTest, CommandChannelFailsThenASecondCopy) {
  package_.Write("Target/A.BIN", "payload");
  {
    SimInstrument refusing(WithFaults({"refuse"}));
    PrepareDrive(refusing);
    dlg_.SetAddress(refusing.address());

    EXPECT_FALSE(dlg_.RunUpgrade());

    EXPECT_EQ(ui_.BoxesAndBeeps(), ErrorBox("Cannot connect to \"" + refusing.address() + "\""));
    EXPECT_FALSE(view_.WarningVisible());
    ASSERT_NE(dlg_.CommandChannel(), nullptr);
    EXPECT_FALSE(dlg_.CommandChannel()->m_bConnected);
    ASSERT_NE(dlg_.FtpChannel(), nullptr);
    EXPECT_EQ(AfterPort(Connections(refusing, "ftp").at(0)), "TYPE I\r\n") << "still logged in";
    ExpectWaitCursorEnded();

    SimInstrument healthy;
    PrepareDrive(healthy);
    dlg_.SetAddress(healthy.address());
    ui_.Clear();

    EXPECT_TRUE(dlg_.RunUpgrade());

    EXPECT_EQ(AfterPort(Connections(refusing, "ftp").at(0)), "TYPE I\r\nQUIT\r\n");
    EXPECT_EQ(testing_support::ReadFile(healthy.OnDrive("A.BIN")), "payload");
    EXPECT_EQ(view_.StatusLines(),
              (std::vector<std::string>{"Connecting to QV (" + healthy.address() + ") .....",
                                        "Copying ALL modules ...", "Copying... A.BIN",
                                        "Copy completed!"}));
    EXPECT_EQ(ui_.BoxesAndBeeps(), DialogBox(kSuccess, platform::MB_ICONINFORMATION));
  }
}

TEST_F(FtpUpgradeTest, ChangeDirectoryRefused) {
  SimInstrument sim(WithFaults({"reject-cwd"}));
  package_.Write("Target/A.BIN", "a");
  dlg_.SetAddress(sim.address());

  EXPECT_FALSE(dlg_.RunUpgrade());

  EXPECT_EQ(ui_.BoxesAndBeeps(), ErrorBox("Error : 550 Requested action not taken."));
  EXPECT_FALSE(view_.WarningVisible());
  ASSERT_NE(dlg_.FtpChannel(), nullptr);
  ASSERT_NE(dlg_.CommandChannel(), nullptr);
  EXPECT_TRUE(dlg_.CommandChannel()->m_bConnected) << "both channels are kept as they are";
  EXPECT_EQ(view_.StatusLines().size(), 1u);
  ExpectWaitCursorEnded();
  // Closed before the simulator stops: under wine a shutdown wakes no receive, and
  // the stop would wait for the kept connections until its 30 s bound.
  dlg_.FtpChannel()->Quit();
  dlg_.CommandChannel()->Disconnect();
}

TEST_F(FtpUpgradeTest, FileFailingMidTree) {
  SimInstrument sim;
  PrepareDrive(sim);
  const std::string second = WritePackageFailingMidTree();
  dlg_.SetAddress(sim.address());

  EXPECT_FALSE(dlg_.RunUpgrade());
  WaitForBox();

  EXPECT_EQ(ui_.BoxesAndBeeps(), ErrorBox("File not found : \"" + second + "\""));
  const std::vector<std::string> lines = view_.StatusLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Copying... B.BIN");
  EXPECT_EQ(lines.back(), PartlyUpgraded("/F0:/KMR5/B.BIN"));
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("KMR5/A.BIN")), "first");
  EXPECT_FALSE(std::filesystem::exists(sim.OnDrive("ZZZ")));
  EXPECT_FALSE(view_.WarningVisible());
  EXPECT_NE(dlg_.FtpChannel(), nullptr);
  EXPECT_NE(dlg_.CommandChannel(), nullptr);
  EXPECT_EQ(view_.closePosts, 0);
  ExpectWaitCursorEnded();
}

TEST_F(FtpUpgradeTest, UnsafeNameNeverReachesTheControlLine) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses these names itself: no such file can be in a package there";
#endif
  SimInstrument sim;
  PrepareDrive(sim);
  package_.Write("Target/A\r\nDELE X.BIN", "bad");
  dlg_.SetAddress(sim.address());

  EXPECT_FALSE(dlg_.RunUpgrade());

  EXPECT_EQ(ui_.BoxesAndBeeps(),
            DialogBox("Can not copy \"" + package_.path() +
                          "/Target/A\\r\\nDELE X.BIN\".\n\nIts name holds a double quote or a "
                          "control character, which cannot be sent to the QV.",
                      platform::MB_ICONHAND));
  // Refused before the login: the FTP server never hears of it.
  EXPECT_TRUE(Connections(sim, "ftp").empty());
}

}  // namespace
}  // namespace upgrade_test
