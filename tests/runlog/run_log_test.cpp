// The run log on its own: how each event reads, that every line arrives whole when
// threads write at once, where the dialog's log file goes, and that a file sink has
// each line in the file as soon as it is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/files.h"
#include "platform/os_version.h"
#include "platform/ui.h"
#include "runlog/file_sink.h"
#include "runlog/log_location.h"
#include "runlog/logging_ui_host.h"
#include "runlog/run_log.h"
#include "tests/support/recording_ui.h"
#include "tests/support/sim_fixture.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

// Keeps the lines, without their time stamps (the first 25 characters).
class MemorySink : public runlog::LineSink {
 public:
  void WriteLine(const std::string& line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line.size() > 25 ? line.substr(25) : "<short: " + line + ">");
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct LogFixture : ::testing::Test {
  std::shared_ptr<MemorySink> sink = std::make_shared<MemorySink>();
  runlog::RunLog log{sink, "test"};
};

TEST(RunLogFormatTest, OneLinePerEventWithAUtcStampAndItsWord) {
  using namespace std::chrono;
  // 2024-02-29 23:59:59.007 UTC
  const system_clock::time_point when{seconds(1709251199) + milliseconds(7)};
  struct Row {
    const char* name;
    const char* tag;
    std::string text;
    std::string line;
  } rows[] = {
      {"plain text", "status", "Copy completed!",
       "2024-02-29T23:59:59.007Z status   Copy completed!"},
      {"a long word keeps one blank", "identity", "X", "2024-02-29T23:59:59.007Z identity X"},
      {"line breaks of a box are written out", "box", "Copy successfully completed !\n\nPlease",
       "2024-02-29T23:59:59.007Z box      Copy successfully completed !\\n\\nPlease"},
      {"carriage return, tab, backslash", "box", "a\rb\tc\\d",
       "2024-02-29T23:59:59.007Z box      a\\rb\\tc\\\\d"},
      {"other control characters", "file", std::string("S\x01\x7F", 3),
       "2024-02-29T23:59:59.007Z file     S\\x01\\x7F"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(runlog::FormatLine(when, r.tag, r.text), r.line);
  }
}

TEST(RunLogFormatTest, IconsAndByteFigures) {
  EXPECT_EQ(runlog::IconName(platform::MB_ICONHAND), "stop");
  EXPECT_EQ(runlog::IconName(platform::MB_OK | platform::MB_ICONQUESTION), "question");
  EXPECT_EQ(runlog::IconName(platform::MB_ICONEXCLAMATION), "warning");
  EXPECT_EQ(runlog::IconName(platform::MB_ICONINFORMATION), "information");
  EXPECT_EQ(runlog::IconName(platform::MB_OK), "none");
  EXPECT_EQ(runlog::GroupedDigits(0), "0");
  EXPECT_EQ(runlog::GroupedDigits(999), "999");
  EXPECT_EQ(runlog::GroupedDigits(1000), "1,000");
  EXPECT_EQ(runlog::GroupedDigits(4294967295u), "4,294,967,295");
}

TEST_F(LogFixture, RunFromStartToOutcome) {
  log.BeginRun();
  log.Address("127.0.0.5");
  log.Identity("ZEMI/KORVALDEN,QV450,100245,5.60");
  log.SoftwareVersion("\"CPU:0:MAIN:5.6\"", 560);
  log.Drive(12000000, -1);  // free bytes as the checks compare them: unsigned
  log.Modules({"KMR5", "LR5"});
  log.Modules({});
  log.Package("/pkg/Target", 1, 5000.0);
  log.Status("Copying... A.SIG");
  log.MessageBox("QVUpgrade", platform::MB_ICONHAND, "Error File Read");
  runlog::FileRecord file{"/pkg/Target/A.SIG", "/F0:/A.SIG", 5000, std::chrono::milliseconds(701),
                          true};
  log.File(file);
  file.sent = false;
  log.File(file);
  log.Verified("/F0:/A.SIG", {true, "5,000 bytes"});
  log.Verified("/F0:/A.SIG", {false, "sent 5,000 bytes, found 4,999"});
  log.EndRun(false);

  const std::vector<std::string> lines = sink->Lines();
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[0].rfind("run      started: QVUpgrade ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("(test)"), std::string::npos);
  EXPECT_EQ(lines[1], "os       " + platform::OsDescription());
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end() - 1),
            (std::vector<std::string>{
                "address  127.0.0.5",
                "identity ZEMI/KORVALDEN,QV450,100245,5.60",
                "version  560, from the options: \"CPU:0:MAIN:5.6\"",
                "drive    used 12,000,000 bytes, free 4,294,967,295 bytes, size 11,999,999 bytes",
                "modules  KMR5, LR5",
                "modules  none ticked",
                "package  /pkg/Target: 1 file, 5,000 bytes",
                "status   Copying... A.SIG",
                "box      [stop] QVUpgrade: Error File Read",
                "file     /F0:/A.SIG <- /pkg/Target/A.SIG, 5,000 bytes, 701 ms, sent",
                "file     /F0:/A.SIG <- /pkg/Target/A.SIG, 5,000 bytes, 701 ms, NOT SENT",
                "verify   /F0:/A.SIG: held as sent (5,000 bytes)",
                "verify   /F0:/A.SIG: DIFFERS (sent 5,000 bytes, found 4,999)",
            }));
  EXPECT_EQ(lines.back().rfind("run      FAILED after ", 0), 0u) << lines.back();
}

TEST_F(LogFixture, TheWireTraceOnlyWhenAskedForAndNeverAPasswordOrBlockData) {
  log.LineSent("5000", "*IDN?");
  EXPECT_TRUE(sink->Lines().empty()) << "no trace unless it is enabled";
  log.SetTraceEnabled(true);
  log.LineSent("5000", "*IDN?");
  log.LineReceived("5000", "ZEMI/KORVALDEN,QV450,1,5.6");
  log.LineSent("21", "USER qv");
  log.LineSent("21", "PASS secret");
  log.BlockSent("5000", "mmem:data \"/F0:/A.SIG\",#45000", 5000);
  EXPECT_EQ(sink->Lines(), (std::vector<std::string>{
                               "sent     5000 *IDN?",
                               "received 5000 ZEMI/KORVALDEN,QV450,1,5.6",
                               "sent     21 USER qv",
                               "sent     21 PASS ****",
                               "sent     5000 mmem:data \"/F0:/A.SIG\",#45000 <5,000 data bytes> CR LF",
                           }));
  EXPECT_EQ(runlog::WithoutLineEnd("mmem:cat?\r\n"), "mmem:cat?");
  EXPECT_EQ(runlog::WithoutLineEnd("QUIT\n"), "QUIT");
  EXPECT_EQ(runlog::WithoutLineEnd("no end"), "no end");
}

// Transfer workers write their boxes and blocks from their own threads while the
// user-interface thread writes status lines: every line arrives whole.
TEST_F(LogFixture, LinesFromManyThreadsStayWhole) {
  testing_support::RecordingUi ui;
  runlog::ScopedLoggingUiHost logged(log);
  log.SetTraceEnabled(true);
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) {
        if (t % 2 == 0)
          platform::AppMessageBox("box " + std::to_string(t) + "." + std::to_string(i),
                                  platform::MB_ICONHAND);
        else
          log.LineSent("5000", "line " + std::to_string(t) + "." + std::to_string(i));
      }
    });
  for (auto& thread : threads) thread.join();
  const std::vector<std::string> lines = sink->Lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
  for (const std::string& line : lines) {
    const bool box = line.rfind("box      [stop] QVUpgrade: box ", 0) == 0;
    const bool sent = line.rfind("sent     5000 line ", 0) == 0;
    EXPECT_TRUE(box || sent) << line;
  }
  EXPECT_EQ(ui.Boxes().size(), static_cast<std::size_t>(kThreads / 2 * kEach))
      << "every box still reaches the user";
}

TEST(DialogLogLocationTest, BesideTheProgramThenInTheUsersDataFolder) {
  EXPECT_EQ(runlog::DialogLogCandidates("/opt/qv", "/home/e/.local/share"),
            (std::vector<std::string>{"/opt/qv/QVUpgrade.log",
                                      "/home/e/.local/share/QVUpgrade/QVUpgrade.log"}));
  EXPECT_EQ(runlog::DialogLogCandidates("/opt/qv", ""),
            std::vector<std::string>{"/opt/qv/QVUpgrade.log"});
  EXPECT_EQ(runlog::DialogLogCandidates("", "/data"),
            std::vector<std::string>{"/data/QVUpgrade/QVUpgrade.log"});
}

// Restores an environment variable when the test ends.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) saved_ = value;
  }
  ~EnvGuard() {
    if (saved_)
      ::setenv(name_, saved_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(DialogLogLocationTest, UserDataFolderFollowsTheXdgRules) {
  EnvGuard data("XDG_DATA_HOME"), home("HOME");
  ::setenv("HOME", "/home/engineer", 1);
  ::setenv("XDG_DATA_HOME", "/data/engineer", 1);
  EXPECT_EQ(platform::UserDataFolder(), "/data/engineer");
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(platform::UserDataFolder(), "/home/engineer/.local/share") << "a relative one is ignored";
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(platform::UserDataFolder(), "/home/engineer/.local/share");
  ::unsetenv("HOME");
  EXPECT_EQ(platform::UserDataFolder(), "");
}

// The program's folder cannot take the file (here its "folder" is a file, which
// even root cannot write into): the log goes to the second candidate, whose folder
// is made. Each line is in the file as soon as it is written, after what was there.
TEST(FileSinkTest, TakesTheFirstUsableCandidateAndFlushesEveryLine) {
  TempDir dir;
  const std::string notAFolder = dir.Write("program", "a file, not a folder");
  const std::string fallback = dir.path() + "/data/QVUpgrade/QVUpgrade.log";
  auto sink = std::make_shared<runlog::FileSink>(
      std::vector<std::string>{notAFolder + "/QVUpgrade.log", fallback});
  EXPECT_EQ(sink->Path(), "") << "nothing opened before the first line";
  EXPECT_FALSE(std::filesystem::exists(fallback));

  sink->WriteLine("first");
  EXPECT_EQ(sink->Path(), fallback);
  EXPECT_EQ(ReadFile(fallback), "first\n");
  sink->WriteLine("second");
  EXPECT_EQ(ReadFile(fallback), "first\nsecond\n");

  runlog::FileSink again(std::vector<std::string>{fallback});
  again.WriteLine("next run");
  EXPECT_EQ(ReadFile(fallback), "first\nsecond\nnext run\n") << "appended, never overwritten";

  runlog::FileSink nowhere(std::vector<std::string>{notAFolder + "/x.log"});
  EXPECT_FALSE(nowhere.Open());
  nowhere.WriteLine("dropped");  // a log that cannot be written never stops a run
  EXPECT_EQ(nowhere.Path(), "");
}

}  // namespace
