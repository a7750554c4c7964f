// The run log on its own: how each event reads, that every line arrives whole when
// threads write at once, where the dialog's log file goes, and that a file sink has
// each line in the file as soon as it is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>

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
  // Rounded half up to tenths, always with a point.
  EXPECT_EQ(runlog::Tenths(0.0), "0.0");
  EXPECT_EQ(runlog::Tenths(0.04), "0.0");
  EXPECT_EQ(runlog::Tenths(0.06), "0.1");
  EXPECT_EQ(runlog::Tenths(9.96), "10.0");
  EXPECT_EQ(runlog::Tenths(3600.25), "3600.3");
}

TEST_F(LogFixture, RunFromStartToOutcome) {
  log.BeginRun();
  log.Address("127.0.0.5");
  log.Identity("ZEMI/KORVALDEN,QV450,100245,5.60");
  log.SoftwareVersion("\"CPU:0:MAIN:5.6\"", 560);
  log.Drive(12000000, -1, 12000000, -1);  // the checks compare free bytes unsigned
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
                "drive    used 12,000,000 bytes, free -1 bytes, size 11,999,999 bytes (the checks "
                "read free as 4,294,967,295)",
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

// The drive's figures as the instrument wrote them, however large, and beside them
// what the 32-bit checks read where that differs.
TEST_F(LogFixture, DriveFiguresAsTheInstrumentGaveThem) {
  struct Row {
    const char* name;
    std::int32_t used, free;
    std::int64_t usedAsGiven, freeAsGiven;
    std::string usedText, freeText;
    std::string line;
  } rows[] = {
      {"as the checks read them", 12000000, 20000000, 12000000, 20000000, "12000000", "20000000",
       "drive    used 12,000,000 bytes, free 20,000,000 bytes, size 32,000,000 bytes"},
      {"beyond 31 bits", 12000000, 2147483647, 12000000, 4000000000, "12000000", "4000000000",
       "drive    used 12,000,000 bytes, free 4,000,000,000 bytes, size 2,159,483,647 bytes "
       "(the checks read free as 2,147,483,647)"},
      {"beyond 64 bits", 0, 2147483647, 0, INT64_MAX, "0", "18446744073709551616",
       "drive    used 0 bytes, free 18,446,744,073,709,551,616 bytes, size 2,147,483,647 bytes "
       "(the checks read free as 2,147,483,647)"},
      {"no number", 0, 0, 0, 0, "x\r", "+7",
       "drive    used \"x\\r\" bytes, free +7 bytes, size 0 bytes (the checks read used as 0, "
       "free as 0)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    log.Drive(r.used, r.free, r.usedAsGiven, r.freeAsGiven, r.usedText, r.freeText);
    const std::vector<std::string> lines = sink->Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), r.line);
  }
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

// A catalog answer lists a whole folder on one line. The trace keeps a line up to
// 4 KiB whole and a longer one as its first 4 KiB and its length, so that a folder
// of 100,000 entries does not put megabytes into the log for every read-back.
TEST_F(LogFixture, TheWireTraceShortensALineOver4KiBToItsStartAndItsLength) {
  log.SetTraceEnabled(true);
  const std::string whole(runlog::kTraceLineBytes, 'w');
  std::string catalog = "12000000,20000000";
  for (int i = 0; catalog.size() < 2'000'000; ++i)
    catalog += ",\"FILE" + std::to_string(i) + ".SIG,BIN,1234\"";
  log.LineReceived("5000", whole);
  log.LineReceived("5000", catalog);
  log.LineSent("21", std::string(runlog::kTraceLineBytes + 1, 's'));
  const std::vector<std::string> lines = sink->Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "received 5000 " + whole);
  EXPECT_EQ(lines[1], "received 5000 " + catalog.substr(0, runlog::kTraceLineBytes) + "... [" +
                          runlog::GroupedDigits(catalog.size()) + " bytes]");
  EXPECT_EQ(lines[2], "sent     21 " + std::string(runlog::kTraceLineBytes, 's') +
                          "... [4,097 bytes]");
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

// An installed dialog never logs into its system folder, even where it could write
// there (as root): the log goes to the user's own folder alone.
TEST(DialogLogLocationTest, NeverInASystemProgramFolder) {
  const std::string user = "/root/.local/state";
  for (const char* system : {"/usr/bin", "/usr/local/bin", "/opt/qv450/bin", "/usr/bin/"}) {
    SCOPED_TRACE(system);
    EXPECT_EQ(runlog::DialogLogCandidates(system, user),
              std::vector<std::string>{"/root/.local/state/QVUpgrade/QVUpgrade.log"});
  }
  // A build folder or an unpacked release keeps its log beside the program.
  EXPECT_EQ(runlog::DialogLogCandidates("/home/e/qv/build/bin", user).front(),
            "/home/e/qv/build/bin/QVUpgrade.log");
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

TEST(DialogLogLocationTest, UserStateFolderFollowsTheXdgRules) {
  EnvGuard state("XDG_STATE_HOME"), home("HOME");
  ::setenv("HOME", "/root", 1);
  ::setenv("XDG_STATE_HOME", "/state/engineer", 1);
  EXPECT_EQ(platform::UserStateFolder(), "/state/engineer");
  ::setenv("XDG_STATE_HOME", "relative/state", 1);
  EXPECT_EQ(platform::UserStateFolder(), "/root/.local/state") << "a relative one is ignored";
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(platform::UserStateFolder(), "/root/.local/state");
  ::unsetenv("HOME");
  EXPECT_EQ(platform::UserStateFolder(), "");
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

// A tmpfs of 16 KiB of its own, unmounted when the test ends; skipped where the test
// may not mount one.
class TinyFileSystem {
 public:
  TinyFileSystem() {
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=16k") == 0;
  }
  ~TinyFileSystem() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

// A log that stops being writable (a full disk, a file system that fills in the middle
// of a line, no place to open it at all) is reported once, naming the file and the
// system's reason; the lines after it are dropped, even when room comes back.
TEST(FileSinkFailureTest, ALogThatCannotBeWrittenIsReportedOnceWithTheReason) {
  struct Row {
    const char* name;
    // Makes the place; returns the candidates and the report expected.
    std::function<std::pair<std::vector<std::string>, std::string>(const TempDir&)> place;
    bool needsMount = false;
  };
  TinyFileSystem tiny;
  const std::vector<Row> rows = {
      {"disk full at the flush",
       [](const TempDir&) {
         return std::pair{std::vector<std::string>{"/dev/full"},
                          std::string("the log \"/dev/full\" cannot be written: No space left on device")};
       }},
      {"no candidate can be opened",
       [](const TempDir& dir) {
         const std::string file = dir.Write("program", "a file, not a folder");
         return std::pair{std::vector<std::string>{file + "/QVUpgrade.log", "/dev/full/QVUpgrade.log"},
                          "the log \"" + file + "/QVUpgrade.log\" cannot be written: Not a directory; "
                          "nor \"/dev/full/QVUpgrade.log\": Not a directory"};
       }},
      {"a small file system fills in the middle of a line",
       [&tiny](const TempDir&) {
         // Half the room taken by another file, to be given back after the failure.
         std::FILE* filler = std::fopen((tiny.path() + "/filler").c_str(), "wb");
         const std::string half(8192, 'f');
         std::fwrite(half.data(), 1, half.size(), filler);
         std::fclose(filler);
         const std::string path = tiny.path() + "/run.log";
         return std::pair{std::vector<std::string>{path},
                          "the log \"" + path + "\" cannot be written: No space left on device"};
       },
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.needsMount && !tiny.mounted()) {
      ADD_FAILURE() << "no tmpfs could be mounted (needs root)";
      continue;
    }
    TempDir dir;
    auto [candidates, expected] = row.place(dir);
    runlog::FileSink sink(candidates);
    std::vector<std::string> reports;
    sink.SetFailureReport([&](const std::string& text) { reports.push_back(text); });
    const std::string line(300, 'x');
    for (int i = 0; i < 200; ++i) sink.WriteLine(line);
    EXPECT_EQ(reports, std::vector<std::string>{expected});
    EXPECT_EQ(sink.TakeFailureReport(), "") << "reported to the handler already";

    if (!row.needsMount) continue;
    // Room again: the log stays as it was when it failed.
    std::filesystem::remove(tiny.path() + "/filler");
    const auto size = std::filesystem::file_size(candidates[0]);
    EXPECT_GT(size, 0u);
    EXPECT_LE(size, 8192u);
    sink.WriteLine("after the room came back");
    EXPECT_EQ(std::filesystem::file_size(candidates[0]), size);
    EXPECT_EQ(reports.size(), 1u);
  }
}

// The report is made once however many threads meet the failure; without a handler it
// waits to be taken (the dialog takes it for its status box), and a handler set later
// gets it at once.
TEST(FileSinkFailureTest, TheReportReachesItsReaderOnceFromAnyThread) {
  runlog::FileSink taken(std::vector<std::string>{"/dev/full"});
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) taken.WriteLine("line from a worker");
    });
  for (std::thread& w : writers) w.join();
  EXPECT_EQ(taken.TakeFailureReport(),
            "the log \"/dev/full\" cannot be written: No space left on device");
  EXPECT_EQ(taken.TakeFailureReport(), "");

  runlog::FileSink late(std::vector<std::string>{"/dev/full"});
  late.WriteLine("lost");
  int reports = 0;
  late.SetFailureReport([&](const std::string&) { ++reports; });
  late.WriteLine("lost too");
  EXPECT_EQ(reports, 1);

  // Through the run log, as the dialog asks for it.
  runlog::RunLog log(std::make_shared<runlog::FileSink>(std::vector<std::string>{"/dev/full"}),
                     "test");
  EXPECT_EQ(log.TakeWriteFailure(), "");
  log.BeginRun();
  EXPECT_EQ(log.TakeWriteFailure(),
            "the log \"/dev/full\" cannot be written: No space left on device");
  log.EndRun(true);
  EXPECT_EQ(log.TakeWriteFailure(), "");
}

}  // namespace
