// qvupgrade-cli stopped in the middle of a transfer: by Ctrl+C (SIGINT), by a
// termination request (SIGTERM), by a hang-up (SIGHUP: the terminal closed, the ssh
// connection dropped), or killed outright (SIGKILL). The program runs as a
// child against simulated instruments that read the file's data slowly, so that the
// signal surely lands while the file is on its way.
//
// What must hold, on both transfer paths: the instrument sees the data connection end
// with a reset, never with the orderly end that marks a whole file; the file it held
// under that name stays as it was; the program exits 130 (SIGINT), 143 (SIGTERM) or
// 129 (SIGHUP) after writing "interrupted" as the run's outcome in its log and its
// JSON document; the next run works.
//
// Windows: Ctrl+C reaches a console program through its console control handler; a
// test would have to raise it in a console shared with the child, which the wine
// leg does not attempt. There the handler is built into the program and the layer's
// part is tested in-process (socket_test.cpp; see docs/decisions/0051-wine-differences.md).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <signal.h>

#include "sim/simulator.h"
#include "tests/app/cli_program.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_helpers.h"
#include "upgrade/upgrade_text.h"

namespace {

using namespace std::chrono_literals;
using testing_support::CliChild;
using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::SimInstrument;
using testing_support::TempDir;
using testing_support::WaitUntil;

// Large enough that a slow reader (about 3 MiB/s) takes several seconds over it.
constexpr std::size_t kLargeFile = 24u << 20;
const std::string kOldFile(1000, 'o');  // what the drive held before

// An instrument that reads a file's data slowly and holds an older BIG.BIN.
std::unique_ptr<SimInstrument> SlowInstrument() {
  // The instrument discards what a reset upload delivered, so that the old file shows
  // whether the client's abort reached it.
  sim::Options options = testing_support::WithFaults({"block-slow", "data-slow", "discard-partial"});
  options.recordLimit = 64 * 1024;
  options.free = "100000000";  // room for the large file
  auto sim = std::make_unique<SimInstrument>(options);
  std::ofstream(sim->OnDrive("BIG.BIN"), std::ios::binary) << kOldFile;
  return sim;
}

// The connection that carries the file: the FTP data connection, or the command
// connection whose first bytes are the "mmem:data" block.
std::optional<sim::Connection> FileConnection(SimInstrument& sim) {
  for (const sim::Connection& c : sim.sim().Transcript()) {
    const bool block = c.service == "command" && c.received.rfind("mmem:data", 0) == 0;
    if (c.service == "ftp-data" || block) return c;
  }
  return std::nullopt;
}

bool FileUnderWay(SimInstrument& sim) {
  auto c = FileConnection(sim);
  return c && c->receivedBytes >= (1u << 20) && c->end == sim::ConnectionEnd::kOpen;
}

sim::ConnectionEnd FileConnectionEnd(SimInstrument& sim) {
  sim::ConnectionEnd end = sim::ConnectionEnd::kOpen;
  WaitUntil([&] {
    auto c = FileConnection(sim);
    end = c ? c->end : sim::ConnectionEnd::kOpen;
    return end != sim::ConnectionEnd::kOpen;
  });
  return end;
}

// The names in the drive's root once the instrument has let the data connection go
// (a partial file under a temporary name is gone by then).
std::vector<std::string> DriveRoot(SimInstrument& sim) {
  WaitUntil([&] {
    return sim.sim().OpenConnections("ftp-data") == 0 && sim.sim().OpenConnections("command") == 0;
  });
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(sim.drive()))
    names.push_back(e.path().filename().string());
  return names;
}

// The drive still holds the old BIG.BIN (compared by size first: a truncated upload
// is megabytes, too long to print).
void ExpectOldFile(SimInstrument& sim) {
  const std::string held = ReadFile(sim.OnDrive("BIG.BIN"));
  EXPECT_EQ(held.size(), kOldFile.size());
  EXPECT_TRUE(held == kOldFile);
}

std::string LastLine(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  const std::size_t start = trimmed.rfind('\n');
  return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

std::string SignalName(int signal) {
  return signal == SIGINT    ? "SIGINT"
         : signal == SIGTERM ? "SIGTERM"
         : signal == SIGHUP  ? "SIGHUP"
                             : "SIGKILL";
}

struct InterruptCase {
  const char* name;
  bool ftp;
  int signal;
};

class CliInterruptTest : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(CliInterruptTest, DataConnectionIsResetAndTheOldFileStays) {
  const InterruptCase& c = GetParam();
  auto sim = SlowInstrument();
  TempDir package, logs;
  package.Write("Target/BIG.BIN", testing_support::PatternBytes(kLargeFile));
  const std::string log = logs.path() + "/run.log";
  const std::string json = logs.path() + "/run.json";
  // With the wire trace: the channels' last lines (FTP's QUIT) come before the outcome.
  std::vector<std::string> args = {"--ip",  sim->address(), "--modules", "none", "--package",
                                   package.path(), "--log", log, "--trace", "--json", json};
  if (c.ftp) args.insert(args.end(), {"--transfer", "ftp"});

  CliChild cli(args);
  ASSERT_TRUE(cli.Started());
  ASSERT_TRUE(WaitUntil([&] { return FileUnderWay(*sim); })) << cli.Out() << cli.Err();
  cli.Signal(c.signal);
  const CliChild::End end = cli.Wait(20s);
  ASSERT_TRUE(end.ended) << "still running after " << SignalName(c.signal);

  // The instrument was told that the file is not whole.
  EXPECT_STREQ(sim::ConnectionEndName(FileConnectionEnd(*sim)), "reset");
  // It kept the file it had: no truncated copy under the final name, no leftover.
  EXPECT_EQ(DriveRoot(*sim), std::vector<std::string>{"BIG.BIN"});
  ExpectOldFile(*sim);

  if (c.signal == SIGKILL) {
    EXPECT_EQ(end.signal, SIGKILL);
  } else {
    EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
    EXPECT_EQ(end.code, 128 + c.signal);
    // Said once, where it stopped; no socket-error box on top of it.
    EXPECT_EQ(LastLine(cli.Out()), upgrade::InterruptedLine("/F0:/BIG.BIN"));
    EXPECT_EQ(cli.Err(), "");
    EXPECT_NE(LastLine(ReadFile(log)).find("Z run      interrupted after "), std::string::npos)
        << LastLine(ReadFile(log));
    EXPECT_NE(ReadFile(json).find("\"result\": \"interrupted\""), std::string::npos)
        << ReadFile(json);
  }

  // The next run, right after, works (port 20 and the instrument are free again).
  package.Write("Target/BIG.BIN", "the new file");
  auto again = RunCli("--ip " + sim->address() + " --modules none --package '" +
                      package.path() + "'" + (c.ftp ? " --transfer ftp" : ""));
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_EQ(ReadFile(sim->OnDrive("BIG.BIN")), "the new file");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, CliInterruptTest,
    ::testing::Values(InterruptCase{"BlockSigint", false, SIGINT},
                      InterruptCase{"BlockSigterm", false, SIGTERM},
                      InterruptCase{"BlockSighup", false, SIGHUP},
                      InterruptCase{"BlockSigkill", false, SIGKILL},
                      InterruptCase{"FtpSigint", true, SIGINT},
                      InterruptCase{"FtpSigterm", true, SIGTERM},
                      InterruptCase{"FtpSighup", true, SIGHUP},
                      InterruptCase{"FtpSigkill", true, SIGKILL}),
    [](const ::testing::TestParamInfo<InterruptCase>& info) {
      return std::string(info.param.name);
    });

// One run has one outcome: Ctrl+C at any moment, up to the very moment the run's last
// status line appears, ends the run either completed (0, "ok", the log's "completed",
// "Copy completed!") or interrupted (130, "interrupted" everywhere), never one in one
// witness and the other in another. The log's last line is the outcome, the wire
// trace included.
TEST(CliOneOutcomeTest, EveryWitnessAgreesWhereverCtrlCLands) {
  struct Moment {
    const char* name;
    std::function<bool(SimInstrument&, CliChild&)> reached;
  } moments[] = {
      {"in the checks", [](SimInstrument& sim, CliChild&) {
         return sim.sim().Received("command").find("*OPT?") != std::string::npos;
       }},
      {"between the files", [](SimInstrument& sim, CliChild&) {
         return std::filesystem::exists(sim.OnDrive("A.BIN"));
       }},
      {"as the run completes", [](SimInstrument&, CliChild& cli) {
         return cli.Out().find("Copy completed!\n") != std::string::npos;
       }},
  };
  for (const bool ftp : {false, true}) {
    for (const Moment& moment : moments) {
      SCOPED_TRACE(std::string(ftp ? "ftp, " : "block, ") + moment.name);
      SimInstrument sim;
      TempDir package, out;
      for (const char* name : {"A.BIN", "B.BIN", "C.BIN"})
        package.Write(std::string("Target/") + name, testing_support::PatternBytes(2000));
      const std::string log = out.path() + "/run.log", json = out.path() + "/run.json";
      std::vector<std::string> args = {"--ip",  sim.address(), "--modules", "none", "--package",
                                       package.path(), "--log", log, "--trace", "--json", json};
      if (ftp) args.insert(args.end(), {"--transfer", "ftp"});
      CliChild cli(args);
      ASSERT_TRUE(cli.Started());
      ASSERT_TRUE(WaitUntil([&] { return moment.reached(sim, cli); })) << cli.Out() << cli.Err();
      cli.Signal(SIGINT);
      const CliChild::End end = cli.Wait(20s);
      ASSERT_TRUE(end.ended && end.exited);

      const std::string document = ReadFile(json), lastLogLine = LastLine(ReadFile(log));
      const std::string lastStatus = LastLine(cli.Out());
      if (end.code == 0) {
        EXPECT_NE(document.find("\"result\": \"ok\""), std::string::npos) << document;
        EXPECT_NE(lastLogLine.find("Z run      completed after "), std::string::npos) << lastLogLine;
        EXPECT_EQ(lastStatus, "Copy completed!");
      } else {
        EXPECT_EQ(end.code, 130);
        EXPECT_NE(document.find("\"result\": \"interrupted\""), std::string::npos) << document;
        EXPECT_NE(document.find("\"exit\": 130"), std::string::npos) << document;
        EXPECT_NE(lastLogLine.find("Z run      interrupted after "), std::string::npos)
            << lastLogLine;
        EXPECT_NE(lastStatus.find("interrupted"), std::string::npos) << lastStatus;
      }
    }
  }
}

// timeout(1) ends a run that outlasts it with SIGTERM, sent to the program and then
// again to the whole process group, so the program takes two SIGTERMs a moment apart.
// They are one request: the run ends in order every time, its document says
// "interrupted" and its log ends with the outcome. The instrument reads the large file
// slowly, so every run is busy with its transfer when the time is up (the two signals
// then fall apart far more often than into one run that waits idle).
TEST(CliInterruptTimeoutTest, RepeatedSigtermEndsEveryRunInOrder) {
  auto slow = SlowInstrument();
  SimInstrument& sim = *slow;
  TempDir package, logs;
  package.Write("Target/BIG.BIN", testing_support::PatternBytes(kLargeFile));
  for (int run = 1; run <= 8; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string log = logs.path() + "/run" + std::to_string(run) + ".log";
    const std::string json = logs.path() + "/run" + std::to_string(run) + ".json";
    const std::string command = "timeout 1 '" QVUPGRADE_CLI "' --ip " + sim.address() +
                                " --package '" + package.path() + "' --log '" + log +
                                "' --json '" + json + "' >/dev/null 2>&1";
    EXPECT_NE(std::system(command.c_str()), 0) << "the run ended before the time was up";
    EXPECT_NE(ReadFile(json).find("\"result\": \"interrupted\""), std::string::npos)
        << ReadFile(json);
    EXPECT_NE(LastLine(ReadFile(log)).find("Z run      interrupted after "), std::string::npos)
        << LastLine(ReadFile(log));
  }
}

// Whether the process `pid` has taken `signal` (blocked in every thread, it is pending
// for the process until the program's watcher takes it).
bool SignalTaken(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("ShdPnd:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) & (1ull << (signal - 1))) == 0;
  return true;  // gone
}

// A request to stop that comes again once the program has taken the first: only a
// second Ctrl+C ends the program at once, by the signal itself (the user at the
// terminal will not wait; here "another process" stands for the terminal, as a user's
// kill would). A repeated SIGTERM (timeout(1) and service managers send it to the
// program and to its group) and the same sender's SIGINT twice (`timeout -s INT`) are
// one request: the run ends in order, with its document.
TEST(CliInterruptTimeoutTest, OnlyTheUsersSecondCtrlCEndsAtOnce) {
  sim::Options options;
  options.answerDelay = 250ms;
  TempDir package, logs;
  for (int i = 0; i < 20; ++i) package.Write("Target/F" + std::to_string(i) + ".BIN", "file");
  struct Row {
    const char* name;
    int signal;
    bool secondFromAnotherProcess;
    bool atOnce;
  } rows[] = {
      {"SIGTERM twice from one sender", SIGTERM, false, false},
      {"SIGTERM from two senders", SIGTERM, true, false},
      {"SIGINT twice from one sender", SIGINT, false, false},
      {"SIGINT again from another process", SIGINT, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SimInstrument sim(options);
    const std::string json = logs.path() + "/" + std::to_string(&row - rows) + ".json";
    CliChild cli({"--ip", sim.address(), "--package", package.path(), "--json", json});
    ASSERT_TRUE(cli.Started());
    ASSERT_TRUE(WaitUntil(
        [&] { return sim.sim().Received("command").find("*IDN?") != std::string::npos; }));
    cli.Signal(row.signal);
    ASSERT_TRUE(WaitUntil([&] { return SignalTaken(cli.Pid(), row.signal); }));
    if (row.secondFromAnotherProcess)
      EXPECT_EQ(std::system(("kill -" + std::to_string(row.signal) + " " +
                             std::to_string(cli.Pid())).c_str()),
                0);
    else
      cli.Signal(row.signal);
    const CliChild::End end = cli.Wait(20s);
    ASSERT_TRUE(end.ended);
    if (row.atOnce) {
      EXPECT_EQ(end.signal, row.signal);
    } else {
      EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
      EXPECT_EQ(end.code, 128 + row.signal);
      EXPECT_NE(ReadFile(json).find("\"result\": \"interrupted\""), std::string::npos);
    }
  }
}

// Before the transfer: the run stops at its checks and says that nothing was written.
TEST(CliInterruptBeforeTransferTest, SaysNothingWasWritten) {
  // An instrument that accepts and never answers: the run waits in its first check.
  SimInstrument sim(testing_support::WithFaults({"silent"}));
  TempDir package, logs;
  package.Write("Target/A.BIN", "a");
  const std::string log = logs.path() + "/run.log";
  CliChild cli({"--ip", sim.address(), "--package", package.path(), "--log", log});
  ASSERT_TRUE(cli.Started());
  ASSERT_TRUE(WaitUntil(
      [&] { return sim.sim().Received("command").find("*IDN?") != std::string::npos; }));
  cli.Signal(SIGINT);
  const CliChild::End end = cli.Wait(20s);
  ASSERT_TRUE(end.ended);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, 130);
  EXPECT_EQ(LastLine(cli.Out()), upgrade::InterruptedLine(""));
  EXPECT_EQ(cli.Err(), "");
  EXPECT_NE(LastLine(ReadFile(log)).find("Z run      interrupted after "), std::string::npos)
      << LastLine(ReadFile(log));
}

// A check stopped in its queries: it says so, writes its JSON document whole (the
// instrument marked interrupted), and ends with the signal's status.
TEST(CliInterruptBeforeTransferTest, ACheckStillWritesItsDocument) {
  SimInstrument sim(testing_support::WithFaults({"silent"}));
  TempDir package, out;
  package.Write("Target/A.BIN", "a");
  const std::string json = out.path() + "/check.json";
  CliChild cli({"--check", "--ip", sim.address(), "--package", package.path(), "--json", json});
  ASSERT_TRUE(cli.Started());
  ASSERT_TRUE(WaitUntil(
      [&] { return sim.sim().Received("command").find("*IDN?") != std::string::npos; }));
  cli.Signal(SIGTERM);
  const CliChild::End end = cli.Wait(20s);
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.code, 143);
  EXPECT_NE(cli.Out().find(std::string(upgrade::kCheckInterruptedLine) + "\n"), std::string::npos)
      << cli.Out();
  EXPECT_EQ(LastLine(cli.Out()), "Verdict:    interrupted");
  const std::string document = ReadFile(json);
  EXPECT_NE(document.find("\"result\": \"interrupted\""), std::string::npos) << document;
  EXPECT_EQ(document.back(), '\n');
  EXPECT_FALSE(std::filesystem::exists(json + ".tmp"));
}

// A batch: every run under way stops the same way, the summary still comes, each
// unfinished run is marked interrupted, and the exit status is the signal's. With one
// run at a time the second never starts; with two at once both are reset.
struct BatchCase {
  const char* name;
  int jobs;
};

class CliInterruptBatchTest : public ::testing::TestWithParam<BatchCase> {};

TEST_P(CliInterruptBatchTest, EveryRunStopsAndTheSummaryComes) {
  const BatchCase& c = GetParam();
  auto first = SlowInstrument();
  auto second = SlowInstrument();
  TempDir package, logs;
  package.Write("Target/BIG.BIN", testing_support::PatternBytes(kLargeFile));
  CliChild cli({"--ip", first->address() + "," + second->address(), "--jobs",
                std::to_string(c.jobs), "--modules", "none", "--package", package.path(),
                "--log-dir", logs.path()});
  ASSERT_TRUE(cli.Started());
  ASSERT_TRUE(WaitUntil(
      [&] { return FileUnderWay(*first) && (c.jobs == 1 || FileUnderWay(*second)); }))
      << cli.Err();
  cli.Signal(SIGTERM);
  const CliChild::End end = cli.Wait(20s);
  ASSERT_TRUE(end.ended);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, 143);

  EXPECT_STREQ(sim::ConnectionEndName(FileConnectionEnd(*first)), "reset");
  // Every run that started has its log, ending with its outcome; one that never
  // started leaves no (empty) log behind.
  const auto logOf = [&](SimInstrument& sim) { return logs.path() + "/" + sim.address() + ".log"; };
  EXPECT_NE(LastLine(ReadFile(logOf(*first))).find("Z run      interrupted after "),
            std::string::npos);
  if (c.jobs == 1) {
    EXPECT_TRUE(second->sim().Transcript().empty()) << "the second run started";
    EXPECT_FALSE(std::filesystem::exists(logOf(*second)));
  } else {
    EXPECT_STREQ(sim::ConnectionEndName(FileConnectionEnd(*second)), "reset");
  }
  for (auto* sim : {first.get(), second.get()}) {
    EXPECT_EQ(DriveRoot(*sim), std::vector<std::string>{"BIG.BIN"});
    ExpectOldFile(*sim);
  }
  // The summary: a header and one line per instrument, each ending "interrupted".
  const std::string out = cli.Out();
  ASSERT_EQ(out.rfind("ADDRESS", 0), 0u) << out;
  for (auto* sim : {first.get(), second.get()}) {
    const std::size_t at = out.find("\n" + sim->address() + " ");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string line = out.substr(at + 1, out.find('\n', at + 1) - at - 1);
    const std::string word = "interrupted";
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), word.size())), word) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Batches, CliInterruptBatchTest,
                         ::testing::Values(BatchCase{"TwoAtOnce", 2}, BatchCase{"OneAtATime", 1}),
                         [](const ::testing::TestParamInfo<BatchCase>& info) {
                           return std::string(info.param.name);
                         });

// Standard output read by `head -n 1`, which goes away after the first line: the
// program's later writes meet a closed pipe, which must not end an upgrade in the
// middle. The run goes on to its end, the drive holds the new file, the log and the
// document have the outcome, and the exit status is the run's; a document that was to
// go to the closed pipe itself is lost, which the status says.
TEST(CliClosedPipeTest, TheUpgradeGoesOnToItsEnd) {
  struct Row {
    const char* name;
    const char* streams;  // what goes into the pipe besides standard output
    bool jsonToPipe;
    int exitCode;
  } rows[] = {
      {"status lines", "", false, 0},
      {"status lines, boxes and the document", "2>&1", true, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto sim = SlowInstrument();
    TempDir package, out;
    const std::string content = testing_support::PatternBytes(4u << 20, 3);
    package.Write("Target/BIG.BIN", content);
    const std::string log = out.path() + "/run.log", json = out.path() + "/run.json";
    // The shell of the test may ignore SIGPIPE; the program gets it as from a login
    // shell.
    const std::string command =
        "{ env --default-signal=PIPE '" + std::string(QVUPGRADE_CLI) + "' --ip " +
        sim->address() + " --modules none --package '" + package.path() + "' --log '" + log +
        "' --json " + (row.jsonToPipe ? std::string("-") : "'" + json + "'") +
        " </dev/null; echo $? >'" + out.path() + "/rc'; } " + row.streams + " | head -n 1 >'" +
        out.path() + "/first'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    EXPECT_EQ(ReadFile(out.path() + "/rc"), std::to_string(row.exitCode) + "\n");
    EXPECT_EQ(ReadFile(out.path() + "/first"), "Connecting to QV (" + sim->address() + ") .....\n");
    EXPECT_TRUE(ReadFile(sim->OnDrive("BIG.BIN")) == content) << "the upgrade did not complete";
    EXPECT_NE(LastLine(ReadFile(log)).find("Z run      completed after "), std::string::npos)
        << LastLine(ReadFile(log));
    if (!row.jsonToPipe) {
      EXPECT_NE(ReadFile(json).find("\"result\": \"ok\""), std::string::npos) << ReadFile(json);
    }
  }
}

}  // namespace
