// The dialog's reporting operations and its life: Quit, and the clean-up of the
// destructor that Escape and the close box rely on.
#include <gtest/gtest.h>

#include "ftp/ftp_comm.h"
#include "instrument/tcp_comm.h"
#include "tests/support/fake_dialog_view.h"
#include "tests/support/recording_ui.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_helpers.h"
#include "upgrade/qvupgrade_dlg.h"

namespace {

using testing_support::FakeDialogView;
using testing_support::RecordingUi;
using testing_support::SimInstrument;
using testing_support::UiEvent;
using testing_support::WaitUntil;

std::string FtpControl(SimInstrument& sim) {
  for (const auto& c : sim.sim().Transcript())
    if (c.service == "ftp") return c.received;
  return "<no FTP connection>";
}
// True once the simulator is serving exactly `count` command connections (bounded
// wait: its threads take connections up and let them go on their own).
bool CommandConnectionsOpen(SimInstrument& sim, int count) {
  return WaitUntil([&] { return sim.sim().OpenConnections("command") == count; });
}
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(DialogReportingTest, StatusLinesEndInCrLfAndClearEmptiesTheBox) {
  FakeDialogView view;
  CQVUpgradeDlg dlg(view);
  dlg.AppendStatus("first");
  dlg.AppendStatus("");
  dlg.AppendStatus("third");
  EXPECT_EQ(view.statusText, "first\r\n\r\nthird\r\n");
  dlg.ClearStatus();
  EXPECT_EQ(view.statusText, "");
}

TEST(DialogReportingTest, EveryDialogBoxSoundsTheStopBeep) {
  RecordingUi ui;
  FakeDialogView view;
  CQVUpgradeDlg dlg(view);
  dlg.ShowMessage("info", platform::MB_ICONINFORMATION);
  dlg.ShowMessage("plain", platform::MB_OK);
  EXPECT_EQ(view.boxes, (std::vector<FakeDialogView::Box>{
                            {"info", "QV450 Upgrade", platform::MB_ICONINFORMATION},
                            {"plain", "QV450 Upgrade", platform::MB_OK}}));
  std::vector<UiEvent> beeps;
  for (const auto& e : ui.Events())
    if (e.kind == UiEvent::kBeep) beeps.push_back(e);
  EXPECT_EQ(beeps, (std::vector<UiEvent>(2, {UiEvent::kBeep, {}, {}, platform::MB_ICONHAND})));
  EXPECT_EQ(ui.Events().front().kind, UiEvent::kBeep) << "the sound comes before the box";
}

TEST(DialogReportingTest, ProgressPositions) {
  FakeDialogView view;
  CQVUpgradeDlg dlg(view);
  EXPECT_TRUE(dlg.OnInitDialog());
  dlg.SetProgress(100);
  dlg.SetProgress(37);
  dlg.ResetProgress();
  EXPECT_EQ(view.progress, (std::vector<int>{0, 100, 37, 0}));
}

TEST(DialogLifeTest, QuitWithoutARunEndsTheDialog) {
  RecordingUi ui;
  FakeDialogView view;
  {
    CQVUpgradeDlg dlg(view);
    dlg.OnQuit();
  }
  EXPECT_EQ(view.endResults, std::vector<int>{platform::IDOK});
  EXPECT_TRUE(ui.Events().empty());
  EXPECT_TRUE(view.boxes.empty());
}

// After a failed run the channels are still open: Quit logs the FTP client out, and
// the end of the dialog closes the command channel.
TEST(DialogLifeTest, QuitClosesTheFtpClientAndTheEndClosesTheCommandChannel) {
  RecordingUi ui;
  SimInstrument sim;
  FakeDialogView view;
  {
    CQVUpgradeDlg dlg(view);
    dlg.AdoptChannels(std::make_unique<CTCPComm>(), std::make_unique<CFtpComm>());
    ASSERT_TRUE(dlg.FtpChannel()->Connect(sim.address().c_str()));
    ASSERT_TRUE(dlg.CommandChannel()->Connect(sim.address()));

    dlg.OnQuit();
    EXPECT_EQ(dlg.FtpChannel(), nullptr);
    EXPECT_NE(dlg.CommandChannel(), nullptr) << "left to the destructor";
    EXPECT_TRUE(EndsWith(FtpControl(sim), "\r\nQUIT\r\n"));
    EXPECT_TRUE(CommandConnectionsOpen(sim, 1));
  }
  EXPECT_TRUE(CommandConnectionsOpen(sim, 0)) << "the instrument saw the command channel end";
  EXPECT_EQ(view.endResults, std::vector<int>{platform::IDOK});
  EXPECT_TRUE(ui.Boxes().empty());
}

// Escape and the close box end the dialog without Quit: the destructor still says
// goodbye to the FTP server and closes the command channel.
TEST(DialogLifeTest, DestructorLogsOutALoggedInFtpClient) {
  RecordingUi ui;
  SimInstrument sim;
  FakeDialogView view;
  {
    CQVUpgradeDlg dlg(view);
    dlg.AdoptChannels(std::make_unique<CTCPComm>(), std::make_unique<CFtpComm>());
    ASSERT_TRUE(dlg.FtpChannel()->Connect(sim.address().c_str()));
    ASSERT_TRUE(dlg.CommandChannel()->Connect(sim.address()));
    EXPECT_FALSE(EndsWith(FtpControl(sim), "QUIT\r\n"));
    EXPECT_TRUE(CommandConnectionsOpen(sim, 1));
  }
  EXPECT_TRUE(EndsWith(FtpControl(sim), "\r\nQUIT\r\n"));
  EXPECT_TRUE(CommandConnectionsOpen(sim, 0)) << "the instrument saw the command channel end";
  EXPECT_TRUE(view.endResults.empty());
  EXPECT_TRUE(ui.Boxes().empty());
}

}  // namespace
