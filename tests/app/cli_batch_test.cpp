// Batches of qvupgrade-cli: the command line and address files that name several
// instruments, the summary table, and the built program upgrading several simulated
// instruments with one command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "app/cli/cli_batch.h"
#include "app/cli/cli_options.h"
#include "app/cli/run_results.h"
#include "ftp/ftp_comm.h"
#include "platform/instance_lock.h"
#include "tests/app/cli_program.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_helpers.h"
#include "upgrade/instrument_lock.h"

namespace {

using testing_support::CliRun;
using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::SimInstrument;
using testing_support::TempDir;

// ------------------------------------------------------------ the command line

TEST(CliBatchCommandLineTest, SeveralInstrumentsAndTheirOptions) {
  struct Row {
    const char* name;
    std::vector<const char*> args;
    std::vector<std::uint32_t> instruments;  // empty with `ok` false: a usage error
    bool ok;
    int jobs = cli::kDefaultJobs;
  } rows[] = {
      {"addresses joined by commas", {"--ip", "10.0.0.7,10.0.0.8"}, {0x0A000007, 0x0A000008}, true},
      {"jobs", {"--ip", "10.0.0.7,10.0.0.8", "--jobs", "2"}, {0x0A000007, 0x0A000008}, true, 2},
      {"log folder and trace",
       {"--ip", "10.0.0.7,10.0.0.8", "--log-dir", "logs", "--trace"},
       {0x0A000007, 0x0A000008},
       true},
      {"the same instrument twice", {"--ip", "10.0.0.7,10.0.0.07"}, {}, false},
      {"an empty item", {"--ip", "10.0.0.7,"}, {}, false},
      {"a bad address among good ones", {"--ip", "10.0.0.7,224.0.0.1"}, {}, false},
      {"one log file for several", {"--ip", "10.0.0.7,10.0.0.8", "--log", "a.log"}, {}, false},
      {"log file and log folder", {"--ip", "10.0.0.7", "--log", "a", "--log-dir", "b"}, {}, false},
      {"no jobs", {"--ip", "10.0.0.7,10.0.0.8", "--jobs", "0"}, {}, false},
      {"jobs after zeros", {"--ip", "10.0.0.7,10.0.0.8", "--jobs", "00002"}, {0x0A000007, 0x0A000008}, true, 2},
      {"no jobs after zeros", {"--ip", "10.0.0.7,10.0.0.8", "--jobs", "0000"}, {}, false},
      {"too many jobs", {"--ip", "10.0.0.7,10.0.0.8", "--jobs", "65"}, {}, false},
      {"jobs not a number", {"--ip", "10.0.0.7,10.0.0.8", "--jobs", "four"}, {}, false},
      // Digits beyond what an int holds: refused, not overflowed on the way.
      {"jobs far too many", {"--ip", "10.0.0.7,10.0.0.8", "--jobs", "55555555555555555555"}, {}, false},
      {"address list and file", {"--ip", "10.0.0.7,10.0.0.8", "--ip-file", "list"}, {}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string error;
    auto options = testing_support::ParseArguments(r.args, error);
    ASSERT_EQ(options.has_value(), r.ok) << error;
    if (!r.ok) continue;
    EXPECT_TRUE(options->IsBatch());
    EXPECT_EQ(options->instruments, r.instruments);
    EXPECT_EQ(options->jobs, r.jobs);
  }
  // One address stays the single run of old.
  const char* single[] = {"qvupgrade-cli", "--ip", "10.0.0.7"};
  std::string error;
  EXPECT_FALSE(cli::ParseCommandLine(3, single, error)->IsBatch());
}

// `text` as Windows writes UTF-16 (little-endian), with or without its byte-order mark.
std::string Utf16(const std::string& text, bool mark = true, bool bigEndian = false) {
  std::string bytes = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (char c : text) bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  return bytes;
}

struct ListCase {
  const char* name;
  std::string text;
  std::vector<std::uint32_t> instruments;  // empty: refused
  const char* errorStart = "";
};

class InstrumentListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(InstrumentListTest, OneAddressALineWithComments) {
  const ListCase& c = GetParam();
  std::vector<std::uint32_t> list;
  std::string error;
  const bool ok = cli::ParseInstrumentList(c.text, list, error);
  EXPECT_EQ(ok, !c.instruments.empty()) << error;
  if (ok) {
    EXPECT_EQ(list, c.instruments);
  } else {
    EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << error;
    // The message goes to a terminal: none of the file's control bytes with it.
    for (char ch : error) EXPECT_GE(static_cast<unsigned char>(ch), 0x20u) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, InstrumentListTest,
    ::testing::Values(
        ListCase{"Plain", "10.0.0.7\n10.0.0.8\n", {0x0A000007, 0x0A000008}},
        ListCase{"CommentsBlankLinesAndSpaces",
                 "# bench 3\n\n  10.0.0.7   # left rack\r\n\t10.0.0.8\n#10.0.0.9\n",
                 {0x0A000007, 0x0A000008}},
        ListCase{"NoFinalLineEnd", "10.0.0.7", {0x0A000007}},
        ListCase{"BadLineIsNamed", "10.0.0.7\nqv450-3\n", {}, "line 2: "},
        ListCase{"TwiceIsNamed", "10.0.0.7\n10.0.0.7\n", {}, "line 2: "},
        ListCase{"OnlyComments", "# nothing yet\n\n", {}, "names no instrument"},
        // Saved on Windows: Notepad's "UTF-8 with BOM", PowerShell's UTF-16.
        ListCase{"Utf8ByteOrderMarkIsSkipped", "\xEF\xBB\xBF" "10.0.0.7\r\n", {0x0A000007}},
        ListCase{"Utf8CommentAfterTheMark", "\xEF\xBB\xBF# B\xC3\xBCro 3\n10.0.0.7\n", {0x0A000007}},
        ListCase{"Utf16LittleEndian", Utf16("10.0.0.7\r\n"), {}, "is not a text file of addresses"},
        ListCase{"Utf16BigEndian", Utf16("10.0.0.7\r\n", true, true), {},
                 "is not a text file of addresses"},
        ListCase{"Utf16WithoutMark", Utf16("10.0.0.7\r\n", false), {},
                 "is not a text file of addresses"},
        ListCase{"Binary", std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10), {},
                 "is not a text file of addresses"},
        ListCase{"ControlByteInALine", "10.0.0.7\n10.0.0.8\x1B[2J\n", {},
                 "is not a text file of addresses"}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ the summary

TEST(CliBatchSummaryTest, TableOfEveryInstrument) {
  using std::chrono::milliseconds;
  std::vector<cli::BatchRow> rows(3);
  rows[0] = {"127.0.0.2", "ZEMI/KORVALDEN,QV450,100245,5.60", "5.6", 12, 1234567,
             milliseconds(3250), 0, ""};
  rows[1] = {"127.0.0.10", "", "", 0, 0, milliseconds(40), 1, "Cannot connect to \"127.0.0.10\""};
  rows[2] = {"127.0.0.3", "ZEMI/KORVALDEN,QV450,100246,5.60", "5.6", 3, 999, milliseconds(12000),
             3, "Connection timed out."};
  EXPECT_EQ(cli::FormatSummary(rows),
            "ADDRESS     IDENTITY                          VERSION  FILES      BYTES    TIME  "
            "RESULT\n"
            "127.0.0.2   ZEMI/KORVALDEN,QV450,100245,5.60  5.6         12  1,234,567   3.2 s  ok\n"
            "127.0.0.10  -                                 -            -          -   0.0 s  "
            "FAILED: Cannot connect to \"127.0.0.10\"\n"
            "127.0.0.3   ZEMI/KORVALDEN,QV450,100246,5.60  5.6          3        999  12.0 s  "
            "completed with errors: Connection timed out.\n");
  EXPECT_EQ(cli::BatchExitStatus(rows), 1);
  rows.erase(rows.begin() + 1, rows.end());
  EXPECT_EQ(cli::BatchExitStatus(rows), 0);
}

// With --only-changed the table shows, beside the files sent, the files each run
// found unchanged on the drive; a run that never reached its instrument shows "-".
TEST(CliBatchSummaryTest, OnlyChangedCountsTheFilesFoundUnchanged) {
  using std::chrono::milliseconds;
  std::vector<cli::BatchRow> rows(2);
  rows[0] = {"127.0.0.2", "ZEMI/KORVALDEN,QV450,100245,5.60", "5.6", 2, 1500,
             milliseconds(3250), 0, ""};
  rows[0].writes = {2, 10, true};
  rows[1] = {"127.0.0.10", "", "", 0, 0, milliseconds(40), 1, "Cannot connect to \"127.0.0.10\""};
  EXPECT_EQ(cli::FormatSummary(rows, true),
            "ADDRESS     IDENTITY                          VERSION  FILES  UNCHANGED  BYTES   TIME  "
            "RESULT\n"
            "127.0.0.2   ZEMI/KORVALDEN,QV450,100245,5.60  5.6          2         10  1,500  3.2 s  ok\n"
            "127.0.0.10  -                                 -            -          -      -  0.0 s  "
            "FAILED: Cannot connect to \"127.0.0.10\"\n");
  // Without it, and in a check's table, there is no such column.
  EXPECT_EQ(cli::FormatSummary(rows).find("UNCHANGED"), std::string::npos);
  for (cli::BatchRow& r : rows) r.check = true;
  EXPECT_EQ(cli::FormatSummary(rows, true).find("UNCHANGED"), std::string::npos);
}

TEST(CliBatchSummaryTest, ProgressLine) {
  EXPECT_EQ(cli::FormatProgressLine("127.0.0.2", 10, 42, "Copying... A.SIG"),
            "127.0.0.2    42%  Copying... A.SIG");
  EXPECT_EQ(cli::FormatProgressLine("127.0.0.10", 10, 100, "done"), "127.0.0.10  100%  done");
}

// ------------------------------------------------------------ the program

// The summary's cells of one line (columns stand two or more spaces apart).
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t pos = 0;
  while (pos < line.size()) {
    std::size_t gap = line.find("  ", pos);
    if (gap == std::string::npos) gap = line.size();
    if (gap > pos) cells.push_back(line.substr(pos, gap - pos));
    pos = line.find_first_not_of(' ', gap);
    if (pos == std::string::npos) break;
  }
  return cells;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Four instruments, one of which refuses its command port (or none does): one batch
// on the block path upgrades every other drive byte for byte, and the summary says
// for each what happened.
class CliBatchProgramTest : public ::testing::TestWithParam<bool> {};

TEST_P(CliBatchProgramTest, FourInstrumentsInOneBatch) {
  const bool oneRefuses = GetParam();
  std::vector<std::unique_ptr<SimInstrument>> sims;
  for (int i = 0; i < 4; ++i) {
    sim::Options o;
    o.idn = "ZEMI/KORVALDEN,QV450,10024" + std::to_string(i) + ",5.60";
    if (oneRefuses && i == 2) o.faults.insert("refuse");
    sims.push_back(std::make_unique<SimInstrument>(o));
    std::filesystem::create_directories(sims.back()->OnDrive("SYSTEM"));
  }
  TempDir package, logs;
  package.Write("Target/KMR5/SIGNAL/A.SIG", testing_support::PatternBytes(300000, 7));
  package.Write("Target/B.BIN", testing_support::PatternBytes(5000, 3));
  package.Write("MainFrame/SYS.BIN", "system");
  std::string list;
  for (const auto& s : sims) list += (list.empty() ? "" : ",") + s->address();

  CliRun run = RunCli("--ip " + list + " --jobs 4 --modules KMR5 --package '" + package.path() +
                      "' --log-dir '" + logs.path() + "'");

  EXPECT_EQ(run.exitCode, oneRefuses ? 1 : 0) << run.err;
  const std::vector<std::string> lines = SplitLines(run.out);
  ASSERT_EQ(lines.size(), 5u) << run.out;
  EXPECT_EQ(Cells(lines[0]), (std::vector<std::string>{"ADDRESS", "IDENTITY", "VERSION", "FILES",
                                                       "BYTES", "TIME", "RESULT"}));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(sims[i]->address());
    const SimInstrument& s = *sims[i];
    std::vector<std::string> cells = Cells(lines[i + 1]);
    ASSERT_EQ(cells.size(), 7u) << lines[i + 1];
    EXPECT_EQ(cells[0], s.address()) << "rows in the order given";
    const std::string log = ReadFile(logs.path() + "/" + s.address() + ".log");
    if (oneRefuses && i == 2) {
      EXPECT_EQ((std::vector<std::string>{cells[1], cells[2], cells[3], cells[4]}),
                (std::vector<std::string>{"-", "-", "-", "-"}));
      EXPECT_EQ(cells[6], "FAILED: Cannot connect to \"" + s.address() + "\"");
      EXPECT_NE(log.find("Cannot connect to"), std::string::npos) << log;
      EXPECT_FALSE(std::filesystem::exists(s.OnDrive("B.BIN")));
      continue;
    }
    EXPECT_EQ(cells[1], "ZEMI/KORVALDEN,QV450,10024" + std::to_string(i) + ",5.60");
    EXPECT_EQ(cells[2], "5.6");
    EXPECT_EQ(cells[3], "3");
    EXPECT_EQ(cells[4], "305,006");
    EXPECT_EQ(cells[6], "ok");
    EXPECT_EQ(ReadFile(s.OnDrive("KMR5/SIGNAL/A.SIG")),
              ReadFile(package.path() + "/Target/KMR5/SIGNAL/A.SIG"));
    EXPECT_EQ(ReadFile(s.OnDrive("B.BIN")), ReadFile(package.path() + "/Target/B.BIN"));
    EXPECT_EQ(ReadFile(s.OnDrive("SYSTEM/SYS.BIN")), "system");
    // Its own log: its own instrument, and no other.
    EXPECT_NE(log.find("identity ZEMI/KORVALDEN,QV450,10024" + std::to_string(i)),
              std::string::npos)
        << log;
    for (int other = 0; other < 4; ++other) {
      if (other != i) {
        EXPECT_EQ(log.find(sims[other]->address()), std::string::npos) << log;
      }
    }
    // Its progress, as plain lines when standard error is no terminal.
    EXPECT_NE(run.err.find(s.address() + "  "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Copy completed!"), std::string::npos) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Block, CliBatchProgramTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "OneRefuses" : "AllPass");
                         });

// Each instrument's figure in a batch is the share of its whole run: it runs once
// from 0 to 100, never back, also where the dialog's bar starts again with the System
// files (here after SYS.BIN, a few bytes of MainFrame's 100,006).
TEST(CliBatchProgressTest, EachInstrumentsPercentRunsOnceUpToAHundred) {
  std::vector<std::unique_ptr<SimInstrument>> sims;
  for (int i = 0; i < 2; ++i) {
    sims.push_back(std::make_unique<SimInstrument>());
    std::filesystem::create_directories(sims.back()->OnDrive("SYSTEM"));
  }
  TempDir package;
  package.Write("Target/A.BIN", testing_support::PatternBytes(5000, 1));
  package.Write("MainFrame/SYS.BIN", "system");
  package.Write("MainFrame/Z.BIN", testing_support::PatternBytes(100000, 2));
  CliRun run = RunCli("--ip " + sims[0]->address() + "," + sims[1]->address() +
                      " --jobs 2 --package '" + package.path() + "'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const auto& sim : sims) {
    SCOPED_TRACE(sim->address());
    // Its progress lines, "ADDRESS  NN%  text", in the order printed.
    std::vector<int> percents;
    std::string last;
    for (const std::string& line : SplitLines(run.err)) {
      if (line.rfind(sim->address() + " ", 0) != 0) continue;
      const std::vector<std::string> cells = Cells(line);
      ASSERT_GE(cells.size(), 3u) << line;
      ASSERT_EQ(cells[1].back(), '%') << line;
      percents.push_back(std::stoi(cells[1]));
      last = cells[2];
    }
    ASSERT_GE(percents.size(), 5u) << run.err;
    EXPECT_EQ(percents.front(), 0) << run.err;
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << run.err;
    EXPECT_EQ(percents.back(), 100) << run.err;
    EXPECT_EQ(last, "done");
  }
}

// The address file reaches the program, and a bad one is a usage error.
TEST(CliBatchFileTest, AddressFile) {
  SimInstrument a, b;
  for (SimInstrument* s : {&a, &b}) std::filesystem::create_directories(s->OnDrive("SYSTEM"));
  TempDir package, files;
  package.Write("Target/B.BIN", "b");
  const std::string list = files.Write("bench.txt", "# bench\n" + a.address() + "\n\n" +
                                                        b.address() + "  # second\n");
  CliRun run = RunCli("--ip-file '" + list + "' --package '" + package.path() + "'");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(a.OnDrive("B.BIN")), "b");
  EXPECT_EQ(ReadFile(b.OnDrive("B.BIN")), "b");

  const std::string bad = files.Write("bad.txt", a.address() + "\nrack-7\n");
  CliRun refused = RunCli("--ip-file '" + bad + "' --package '" + package.path() + "'");
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("line 2: "), std::string::npos) << refused.err;

  // The wrong file (here a list padded far beyond any lab's) is refused by its size,
  // not read whole into memory.
  const std::string huge =
      files.Write("huge.txt", a.address() + "\n" + std::string(2 << 20, '#') + "\n");
  CliRun tooBig = RunCli("--ip-file '" + huge + "' --package '" + package.path() + "'");
  EXPECT_EQ(tooBig.exitCode, 2);
  EXPECT_NE(tooBig.err.find("holds more than 1 MiB"), std::string::npos) << tooBig.err;

  // A list that PowerShell wrote (UTF-16) is refused in one line that quotes none of
  // its bytes.
  const std::string wide = files.Write("wide.txt", Utf16(a.address() + "\r\n"));
  CliRun refusedWide = RunCli("--ip-file '" + wide + "' --package '" + package.path() + "'");
  EXPECT_EQ(refusedWide.exitCode, 2);
  EXPECT_EQ(refusedWide.err, "qvupgrade-cli: --ip-file " + wide +
                                 " is not a text file of addresses\nTry 'qvupgrade-cli --help'.\n");
}

// A batch's runs take the same per-instrument lock as single runs: an instrument that
// another run on this PC is upgrading (the test holds its lock) fails in the summary
// with the reason, without a connection, while the rest of the batch goes on.
TEST(CliBatchLockTest, AnInstrumentBusyElsewhereFailsAloneWithoutAConnection) {
  SimInstrument busy, free;
  for (SimInstrument* s : {&busy, &free}) std::filesystem::create_directories(s->OnDrive("SYSTEM"));
  TempDir package;
  package.Write("Target/B.BIN", "b");
  auto held = platform::InstanceLock::TryAcquire(upgrade::InstrumentLockName(busy.address()));
  ASSERT_TRUE(held.Held()) << held.Reason();

  CliRun run = RunCli("--ip " + busy.address() + "," + free.address() + " --package '" +
                      package.path() + "'");

  EXPECT_EQ(run.exitCode, 1) << run.err;
  const std::vector<std::string> lines = SplitLines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(Cells(lines[1]).back(),
            "FAILED: Another upgrade of the QV at " + busy.address() + " is running on this PC.");
  EXPECT_EQ(Cells(lines[2]).back(), "ok");
  EXPECT_TRUE(busy.sim().Transcript().empty());
  EXPECT_FALSE(std::filesystem::exists(busy.OnDrive("B.BIN")));
  EXPECT_EQ(ReadFile(free.OnDrive("B.BIN")), "b");
}

// On the FTP path with the instrument's data port 20 every run's data connection comes
// to that one port, which one run holds at a time: whatever --jobs says, the runs go
// one after the other. With a port the system chooses for each transfer, the runs go
// side by side. Either way each instrument gets its files, and each transfer is
// announced with the port it listens on.
struct FtpBatchCase {
  const char* name;
  const char* portOption;  // appended to the command line
  unsigned port;           // Options::ftpDataPort it gives
  bool oneAtATime;
};

void PrintTo(const FtpBatchCase& c, std::ostream* out) { *out << c.name; }

class CliBatchFtpTest : public ::testing::TestWithParam<FtpBatchCase> {};

TEST_P(CliBatchFtpTest, RunsAsTheDataPortAllowsAndAllSucceed) {
  const FtpBatchCase& c = GetParam();
  SimInstrument a, b;
  for (SimInstrument* s : {&a, &b}) std::filesystem::create_directories(s->OnDrive("SYSTEM"));
  TempDir package;
  package.Write("Target/B.BIN", testing_support::PatternBytes(20000, 5));
  package.Write("MainFrame/SYS.BIN", "system");
  cli::Options options;
  options.ftpDataPort = c.port;
  options.transfer = upgrade::TransferMethod::kFtp;
  EXPECT_EQ(cli::BatchRunsOneAtATime(cli::BatchTransferMethod(options), options.ftpDataPort),
            c.oneAtATime);
  options.transfer = upgrade::TransferMethod::kBlock;
  EXPECT_FALSE(cli::BatchRunsOneAtATime(cli::BatchTransferMethod(options), options.ftpDataPort));

  CliRun run = RunCli("--ip " + a.address() + "," + b.address() +
                      " --transfer ftp --jobs 4 --package '" + package.path() + "'" + c.portOption);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  for (SimInstrument* s : {&a, &b}) {
    SCOPED_TRACE(s->address());
    EXPECT_EQ(ReadFile(s->OnDrive("B.BIN")), ReadFile(package.path() + "/Target/B.BIN"));
    const std::string control = s->sim().Received("ftp");
    EXPECT_NE(control.find("STOR /F0:/SYSTEM/SYS.BIN\r\n"), std::string::npos);
    // Port 20 is announced as ",0,20"; a port the system chose never is (it lies
    // far above 1024).
    EXPECT_EQ(control.find(",0,20\r\n") != std::string::npos, c.port == 20) << control;
  }
}

INSTANTIATE_TEST_SUITE_P(DataPorts, CliBatchFtpTest,
                         ::testing::Values(FtpBatchCase{"Port20", "", 20, true},
                                           FtpBatchCase{"AnyPort", " --ftp-data-port any",
                                                        ftp::kAnyDataPort, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
