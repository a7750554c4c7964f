// Two upgrade runs in one process, at the same time on two threads: each run's boxes
// (its transfer worker's box included) reach only that run's host, each run's log
// holds only its own instrument, and each run keeps its own settings. Nothing of
// either run reaches the process host.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/run_context.h"
#include "platform/thread.h"
#include "runlog/logging_ui_host.h"
#include "runlog/run_log.h"
#include "tests/support/fake_dialog_view.h"
#include "tests/support/recording_ui.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_helpers.h"
#include "upgrade/qvupgrade_dlg.h"

namespace {

using testing_support::FakeDialogView;
using testing_support::RecordingUi;
using testing_support::SimInstrument;
using testing_support::TempDir;

class MemorySink : public runlog::LineSink {
 public:
  void WriteLine(const std::string& line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ += line + "\n";
  }
  std::string Text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// One dialog with its own view, host and log, as a front end sets them up.
struct DialogRun {
  explicit DialogRun(const std::string& address, const std::string& package) {
    view.SetAddress(address);
    dlg.Run().SetUiHost(&logged);  // the run's boxes, its workers' too, go on record
    platform::Timeouts t;
    t.connect = t.io = t.accept = std::chrono::milliseconds(5000);
    dlg.Run().SetTimeouts(t);
    dlg.SetTransferMethod(upgrade::TransferMethod::kBlock);
    dlg.SetPackageFolder(package);
    dlg.SetLog(log);
  }
  RecordingUi host{RecordingUi::ForRun{}};
  FakeDialogView view;
  std::shared_ptr<MemorySink> sink = std::make_shared<MemorySink>();
  std::shared_ptr<runlog::RunLog> log = std::make_shared<runlog::RunLog>(sink, "test");
  runlog::LoggingUiHost logged{host, *log};
  CQVUpgradeDlg dlg{view};
};

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(RunIsolationTest, TwoRunsInOneProcessKeepTheirBoxesAndLogsApart) {
  RecordingUi processHost;  // must stay silent: every box belongs to a run
  SimInstrument good;
  SimInstrument breaking(testing_support::WithFaults({"close-on-data"}));
  std::filesystem::create_directories(good.OnDrive("SYSTEM"));
  std::filesystem::create_directories(breaking.OnDrive("SYSTEM"));
  TempDir package;
  // Larger than the socket buffers hold, so the breaking instrument's reset meets
  // the worker's send.
  package.Write("Target/A.BIN", testing_support::PatternBytes(16 << 20));

  DialogRun a(good.address(), package.path());
  DialogRun b(breaking.address(), package.path());
  {
    std::thread first([&] { a.dlg.OnCopy(); });
    std::thread second([&] { b.dlg.OnCopy(); });
    first.join();
    second.join();
  }
  ASSERT_TRUE(a.dlg.Run().WaitForWorkers(20000));
  ASSERT_TRUE(b.dlg.Run().WaitForWorkers(20000));

  EXPECT_EQ(a.host.Boxes(),
            std::vector<std::string>{"Copy successfully completed !\n\nPlease reboot the QV."});
  const std::vector<std::string> bBoxes = b.host.Boxes();
  EXPECT_TRUE(Contains(bBoxes, "Connection reset by peer.")) << "the worker's box, on b's host";
  EXPECT_FALSE(Contains(bBoxes, "Copy successfully completed !\n\nPlease reboot the QV."));
  EXPECT_TRUE(processHost.Events().empty()) << "no box of either run went to the process host";

  EXPECT_EQ(testing_support::ReadFile(good.OnDrive("A.BIN")),
            testing_support::ReadFile(package.path() + "/Target/A.BIN"));
  const std::string logA = a.sink->Text(), logB = b.sink->Text();
  EXPECT_NE(logA.find("address  " + good.address()), std::string::npos) << logA;
  EXPECT_EQ(logA.find(breaking.address()), std::string::npos) << "b's instrument in a's log";
  EXPECT_EQ(logA.find("Connection reset"), std::string::npos) << "b's box in a's log";
  EXPECT_NE(logB.find("address  " + breaking.address()), std::string::npos) << logB;
  EXPECT_EQ(logB.find(good.address()), std::string::npos) << "a's instrument in b's log";
  EXPECT_NE(logB.find("Connection reset by peer."), std::string::npos) << "the worker's box";
  EXPECT_EQ(a.log->Facts().completed, std::optional<bool>(true));
  EXPECT_EQ(b.log->Facts().completed, std::optional<bool>(false));
}

// A run's settings are its own: what one run sets reaches neither the process nor
// a thread that works for another run, and a worker started for a run takes them
// with it.
TEST(RunIsolationTest, SettingsFollowTheRunOntoItsWorkers) {
  auto first = platform::RunContext::Create();
  auto second = platform::RunContext::Create();
  platform::Timeouts shortWait;
  shortWait.io = std::chrono::milliseconds(123);
  first->SetTimeouts(shortWait);
  RecordingUi firstHost{RecordingUi::ForRun{}};
  first->SetUiHost(&firstHost);

  auto seen = [] {
    platform::Socket socket;
    return socket.EffectiveTimeouts().io;
  };
  const auto processDefault = seen();
  {
    platform::RunScope scope(first);
    EXPECT_EQ(seen(), std::chrono::milliseconds(123));
    std::chrono::milliseconds onWorker{};
    ASSERT_TRUE(platform::StartWorker([&onWorker, &seen] {
      onWorker = seen();
      platform::AppMessageBox("from the worker", platform::MB_ICONHAND);
    }));
    EXPECT_EQ(second->WorkersRunning(), 0) << "the worker counts in its own run alone";
    ASSERT_TRUE(first->WaitForWorkers(20000));
    EXPECT_EQ(onWorker, std::chrono::milliseconds(123));
    {
      platform::RunScope other(second);
      EXPECT_EQ(seen(), processDefault) << "the second run set nothing of its own";
    }
  }
  EXPECT_EQ(seen(), processDefault) << "the run's settings ended with its scope";
  EXPECT_EQ(firstHost.Boxes(), std::vector<std::string>{"from the worker"});
  EXPECT_EQ(first->WorkersRunning(), 0);
}

}  // namespace
