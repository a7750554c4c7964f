// The dialog as the engineer uses it, joined to CQVUpgradeDlg, against a simulated
// instrument: the address typed key by key, Copy clicked, every message box answered
// with OK. A whole upgrade ends with the success message and the dialog closed; a
// refusal leaves the dialog open with its message.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/qt/ip_address_edit.h"
#include "app/qt/qt_ui_host.h"
#include "app/qt/segmented_progress_bar.h"
#include "app/qt/upgrade_dialog.h"
#include "instrument/tcp_comm.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "runlog/file_sink.h"
#include "runlog/log_location.h"
#include "runlog/logging_ui_host.h"
#include "runlog/run_log.h"
#include "tests/qt/box_closer.h"
#include "tests/support/sim_fixture.h"
#include "upgrade/qvupgrade_dlg.h"

namespace {

using qt_test::BoxCloser;
using testing_support::SimInstrument;
using testing_support::TempDir;

constexpr int kStillOpen = 77;  // ends the modal loop of a dialog that stayed open

class QtDialogRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Timeouts t;
    t.connect = t.io = t.accept = std::chrono::milliseconds(2000);
    dlg_.Run().SetTimeouts(t);
    host_.SetMainWindow(&view_);
    dlg_.SetPackageFolder(package_.path());
    view_.SetHandlers([this] { dlg_.OnCopy(); }, [this] { dlg_.OnQuit(); });
    dlg_.OnInitDialog();
  }
  void TearDown() override {
    host_.SetMainWindow(nullptr);
  }

  // Runs the dialog modally: types `address` into the address field key by key (the
  // field moves on by itself), ticks the given modules and clicks Copy. Returns the
  // dialog's result; a dialog still open after Copy is ended with kStillOpen.
  int TypeAndCopy(const QString& address, std::initializer_list<int> ticks = {}) {
    QTimer::singleShot(0, [&] {
      QApplication::setActiveWindow(&view_);
      view_.ipAddress()->field(0)->setFocus();
      for (QChar c : address) QTest::keyClicks(view_.focusWidget(), QString(c));
      for (int id : ticks) QTest::mouseClick(view_.control(id), Qt::LeftButton);
      QTest::mouseClick(view_.control(upgrade::IDC_COPY), Qt::LeftButton);
      // A failed transfer's worker may still show its messages after Copy returns.
      while (dlg_.CommandChannel() != nullptr && dlg_.CommandChannel()->TransferWorkerRunning()) QTest::qWait(5);
      QApplication::processEvents();
      if (view_.isVisible()) view_.done(kStillOpen);
    });
    return view_.exec();
  }
  QString Status() const { return view_.statusBox()->toPlainText(); }

  qvui::QtUiHost host_;
  TempDir package_;
  qvui::UpgradeDialog view_;
  CQVUpgradeDlg dlg_{view_};
  BoxCloser closer_;
};

TEST_F(QtDialogRunTest, WholeUpgradeEndsWithTheSuccessMessageAndClosesTheDialog) {
  SimInstrument sim;
  std::filesystem::create_directories(sim.OnDrive("SYSTEM"));
  const std::string signal = testing_support::PatternBytes(70000, 3);
  package_.Write("Target/KMR5/SIGNAL/A.SIG", signal);
  package_.Write("Target/ROOT.BIN", "root file");
  package_.Write("MainFrame/SYS.BIN", "system file");
  bool labelShownDuringRun = false;
  closer_.onBox = [&](const qt_test::SeenBox&) {
    labelShownDuringRun = labelShownDuringRun || view_.control(upgrade::IDC_WARNING)->isVisible();
  };

  const int result = TypeAndCopy(QString::fromStdString(sim.address()), {upgrade::IDC_KMR5});

  EXPECT_EQ(result, QDialog::Rejected);  // the close command ends the dialog with Cancel
  EXPECT_FALSE(view_.isVisible());
  ASSERT_EQ(closer_.boxes().size(), 1u) << closer_.texts().join(QStringLiteral(" / ")).toStdString();
  const qt_test::SeenBox& box = closer_.boxes()[0];
  EXPECT_EQ(box.text, QStringLiteral("Copy successfully completed !\n\nPlease reboot the QV."));
  EXPECT_EQ(box.caption, QStringLiteral("QV450 Upgrade"));
  EXPECT_EQ(box.icon, QMessageBox::Information);
  EXPECT_EQ(box.owner, &view_);
  EXPECT_FALSE(labelShownDuringRun);  // hidden again before the message
  EXPECT_EQ(Status(), QString::fromStdString("Connecting to QV (" + sim.address() + ") .....\n") +
                          QStringLiteral("Copying ALL modules ...\n"
                                         "******  KMR5  ******\n"
                                         "******  SIGNAL  ******\n"
                                         "Copying... A.SIG\n"
                                         "Copying... ROOT.BIN\n"
                                         "Copying System files ...\n"
                                         "Copying... SYS.BIN\n"
                                         "Copy completed!\n"));
  EXPECT_EQ(view_.progressBar()->value(), 100);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("KMR5/SIGNAL/A.SIG")), signal);
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("ROOT.BIN")), "root file");
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("SYSTEM/SYS.BIN")), "system file");
  EXPECT_EQ(dlg_.CommandChannel(), nullptr);
}

TEST_F(QtDialogRunTest, RefusedInstrumentLeavesTheDialogOpenWithItsMessage) {
  sim::Options options;
  options.idn = "ACME,QV460,100245,5.60";
  SimInstrument sim(options);
  package_.Write("Target/A.BIN", "a");

  const int result = TypeAndCopy(QString::fromStdString(sim.address()));

  EXPECT_EQ(result, kStillOpen);
  ASSERT_EQ(closer_.boxes().size(), 1u) << closer_.texts().join(QStringLiteral(" / ")).toStdString();
  EXPECT_EQ(closer_.boxes()[0].text, QStringLiteral("This instrument is not a QV450\n\nCan not continue."));
  EXPECT_EQ(closer_.boxes()[0].caption, QStringLiteral("QV450 Upgrade"));
  EXPECT_EQ(closer_.boxes()[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(Status().isEmpty());
  EXPECT_EQ(view_.progressBar()->value(), 0);
  EXPECT_FALSE(view_.control(upgrade::IDC_WARNING)->isHidden());  // as at start
}

TEST_F(QtDialogRunTest, BlankAddressAsksForOneAndFocusesTheField) {
  const int result = TypeAndCopy(QString());

  EXPECT_EQ(result, kStillOpen);
  ASSERT_EQ(closer_.boxes().size(), 1u);
  EXPECT_EQ(closer_.boxes()[0].text, QStringLiteral("Please enter IP address of QV."));
  EXPECT_EQ(closer_.boxes()[0].icon, QMessageBox::Question);
  ASSERT_NE(view_.focusWidget(), nullptr);
  EXPECT_EQ(view_.focusWidget()->parentWidget(), view_.ipAddress());
}

// An address typed with its last field left blank is taken with 0 there: the run
// goes to A.B.C.0. Nothing listens on a loopback address ending in 0 (the simulators
// of the tests never take one), so the refused connection names the address used.
TEST_F(QtDialogRunTest, AddressWithItsLastFieldBlankEndsInZero) {
  package_.Write("Target/A.BIN", "a");
  const int result = TypeAndCopy(QStringLiteral("127.0.9"));

  EXPECT_EQ(result, kStillOpen);
  EXPECT_FALSE(view_.AddressIsBlank());
  EXPECT_EQ(dlg_.Address(), "127.0.9.0");
  ASSERT_EQ(closer_.boxes().size(), 1u)
      << closer_.texts().join(QStringLiteral(" / ")).toStdString();
  EXPECT_EQ(closer_.boxes()[0].text, QStringLiteral("Cannot connect to \"127.0.9.0\""));
}

// A transfer whose connection breaks: the worker's messages are shown by the GUI
// thread, the dialog stays open and the run's lines stay in the status box.
TEST_F(QtDialogRunTest, BrokenTransferShowsTheWorkersMessagesAndKeepsTheDialogOpen) {
  sim::Options options;
  options.faults = {"close-on-data"};
  options.free = "100000000";  // room for the large file
  SimInstrument sim(options);
  std::filesystem::create_directories(sim.OnDrive("SYSTEM"));
  // Larger than the socket buffers can take, so the reset cannot miss the transfer.
  package_.Write("Target/ROOT.BIN", testing_support::PatternBytes(32u << 20));

  const int result = TypeAndCopy(QString::fromStdString(sim.address()));

  EXPECT_EQ(result, kStillOpen);
  ASSERT_FALSE(closer_.boxes().empty());
  for (const qt_test::SeenBox& box : closer_.boxes()) {
    SCOPED_TRACE(box.text.toStdString());
    EXPECT_EQ(box.caption, QStringLiteral("QVUpgrade"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
  }
  EXPECT_TRUE(Status().endsWith(QStringLiteral(
      "Copying... ROOT.BIN\n"
      "COPY FAILED at /F0:/ROOT.BIN: the QV is only partly upgraded. Run Copy again.\n")))
      << Status().toStdString();
  EXPECT_TRUE(view_.control(upgrade::IDC_WARNING)->isHidden());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Keeps the log's lines without their time stamps (the first 25 characters).
class MemorySink : public runlog::LineSink {
 public:
  void WriteLine(const std::string& line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line.substr(std::min<std::size_t>(25, line.size())));
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The dialog's log of a broken transfer: the instrument, every status line the box
// shows, and each box once: the workers' boxes come through the host from their
// threads, the dialog's own boxes from the dialog.
TEST_F(QtDialogRunTest, RunLogHoldsTheStatusBoxAndEveryBoxOnce) {
  sim::Options options;
  options.faults = {"close-on-data"};
  options.free = "40000000";  // room for the large file
  SimInstrument sim(options);
  package_.Write("Target/ROOT.BIN", testing_support::PatternBytes(32u << 20));
  auto sink = std::make_shared<MemorySink>();
  auto log = std::make_shared<runlog::RunLog>(sink, "dialog");
  dlg_.SetLog(log);
  std::vector<std::string> lines;
  {
    runlog::ScopedLoggingUiHost logged(*log);
    EXPECT_EQ(TypeAndCopy(QString::fromStdString(sim.address())), kStillOpen);
    ASSERT_TRUE(platform::WaitForWorkers(platform::kWorkersEndBoundMs));
    lines = sink->Lines();
  }
  std::string status;
  std::vector<std::string> boxes;
  for (const std::string& line : lines) {
    if (line.rfind("status   ", 0) == 0) status += line.substr(9) + "\n";
    if (line.rfind("box      [stop] QVUpgrade: ", 0) == 0)
      boxes.push_back(line.substr(27));
  }
  EXPECT_EQ(status, Status().toStdString()) << "every line of the status box, in order";
  std::vector<std::string> shown;
  for (const qt_test::SeenBox& box : closer_.boxes()) shown.push_back(box.text.toStdString());
  EXPECT_EQ(boxes, shown) << "every box shown, each once";
  EXPECT_NE(std::find(lines.begin(), lines.end(), "identity ZEMI/KORVALDEN,QV450,100245,5.60"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "drive    used 12,000,000 bytes, free 40,000,000 bytes, size 52,000,000 bytes"),
            lines.end());
  EXPECT_EQ(lines.back().rfind("run      FAILED after ", 0), 0u) << lines.back();
}

// The dialog's log where neither of its places can be written (the program's folder
// and the user's data folder both lie below files): the upgrade goes on, and the
// status box says once why there is no log.
TEST_F(QtDialogRunTest, ALogWithNowhereToGoIsOneLineOfTheStatusBox) {
  SimInstrument sim;
  std::filesystem::create_directories(sim.OnDrive("SYSTEM"));
  package_.Write("Target/ROOT.BIN", "root");
  const std::string notAFolder = package_.Write("program", "a file, not a folder");
  const std::vector<std::string> places = runlog::DialogLogCandidates(notAFolder, notAFolder);
  ASSERT_EQ(places.size(), 2u);
  dlg_.SetLog(
      std::make_shared<runlog::RunLog>(std::make_shared<runlog::FileSink>(places), "dialog"));

  EXPECT_EQ(TypeAndCopy(QString::fromStdString(sim.address())), QDialog::Rejected);

  const std::string note = "Note: the log \"" + places[0] +
                           "\" cannot be written: Not a directory; nor \"" + places[1] +
                           "\": Not a directory. The upgrade goes on without a log.";
  const std::string status = Status().toStdString();
  EXPECT_EQ(status.find(note), status.rfind(note)) << status;
  EXPECT_NE(status.find("Connecting to QV (" + sim.address() + ") .....\n" + note + "\n"),
            std::string::npos)
      << status;
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("ROOT.BIN")), "root");
}

}  // namespace
