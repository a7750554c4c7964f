// qvupgrade-cli: its command line, the terminal view (status lines, boxes and the
// progress bar), and the built program run against the simulated instrument (exit
// codes, standard output and standard error).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "app/cli/cli_options.h"
#include "app/cli/run_results.h"
#include "app/cli/terminal_view.h"
#include "ftp/ftp_comm.h"
#include "platform/address_text.h"
#include "platform/instance_lock.h"
#include "platform/interrupt.h"
#include "qv_version.h"
#include "runlog/run_log.h"
#include "tests/app/cli_program.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/sim_program.h"
#include "tests/support/test_helpers.h"
#include "upgrade/dialog_view.h"
#include "upgrade/instrument_lock.h"

namespace {

using testing_support::CliRun;
using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::SimInstrument;
using testing_support::TempDir;

TEST(CliAddressTest, FieldsAsAnAddressControlHoldsThem) {
  struct Row {
    const char* text;
    bool valid, blank;
    std::uint32_t value;
  } rows[] = {
      {"192.168.1.5", true, false, 0xC0A80105u},
      {"10...", true, false, 0x0A000000u},
      {"...", true, true, 0},
      {"0.0.0.0", true, false, 0},
      {"192.168.001.005", true, false, 0xC0A80105u},
      {"256.1.1.1", false, false, 0},
      {"1.2.3", false, false, 0},
      {"1.2.3.4.5", false, false, 0},
      {"a.b.c.d", false, false, 0},
      {"1.2.3.0004", false, false, 0},
      {"", false, false, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    bool blank = false;
    std::uint32_t value = 0;
    ASSERT_EQ(platform::ParseAddressFields(r.text, blank, value), r.valid);
    if (!r.valid) continue;
    EXPECT_EQ(blank, r.blank);
    EXPECT_EQ(value, r.value);
  }
}

TEST(CliCommandLineTest, OptionsAndUsageErrors) {
  using upgrade::TransferMethod::kBlock;
  using upgrade::TransferMethod::kFtp;
  struct Row {
    const char* name;
    std::vector<const char*> args;
    bool ok;
    upgrade::ModuleNames modules;
    std::optional<upgrade::TransferMethod> transfer;
    unsigned ftpDataPort = 20;
  } rows[] = {
      {"address only", {"--ip", "10.0.0.7"}, true, {}, std::nullopt},
      {"modules by name",
       {"--ip", "10.0.0.7", "--modules", "PNR5,KMR5"},
       true,
       {"KMR5", "PNR5"},  // in the order of the dialog's boxes
       std::nullopt},
      {"all modules",
       {"--modules", "all", "--ip", "10.0.0.7"},
       true,
       {"KMR5", "KNR5", "KNXR5", "LR5", "PNR5", "PNXR5", "PQ8R5"},
       std::nullopt},
      {"no modules", {"--ip", "10.0.0.7", "--modules", "none"}, true, {}, std::nullopt},
      {"module names in any case",
       {"--ip", "10.0.0.7", "--modules", "kmr5,PnXr5"},
       true,
       {"KMR5", "PNXR5"},
       std::nullopt},
      {"ALL in capitals",
       {"--ip", "10.0.0.7", "--modules", "ALL"},
       true,
       {"KMR5", "KNR5", "KNXR5", "LR5", "PNR5", "PNXR5", "PQ8R5"},
       std::nullopt},
      {"a log with its trace", {"--ip", "10.0.0.7", "--log", "run.log", "--trace"}, true, {},
       std::nullopt},
      {"ftp transfer", {"--ip", "10.0.0.7", "--transfer", "ftp"}, true, {}, kFtp},
      {"block transfer", {"--ip", "10.0.0.7", "--transfer", "block"}, true, {}, kBlock},
      {"a fixed data port", {"--ip", "10.0.0.7", "--ftp-data-port", "2121"}, true, {},
       std::nullopt, 2121},
      {"the system's data port", {"--ip", "10.0.0.7", "--transfer", "ftp", "--ftp-data-port", "any"},
       true, {}, kFtp, ftp::kAnyDataPort},
      {"data port 0", {"--ip", "10.0.0.7", "--ftp-data-port", "0"}, false, {}, std::nullopt},
      // Leading zeros count for nothing, however many: the digits after them decide.
      {"data port after two zeros", {"--ip", "10.0.0.7", "--ftp-data-port", "0020"}, true, {},
       std::nullopt, 20},
      {"data port after four zeros", {"--ip", "10.0.0.7", "--ftp-data-port", "000020"}, true, {},
       std::nullopt, 20},
      {"data port after ten zeros", {"--ip", "10.0.0.7", "--ftp-data-port", "000000000065535"},
       true, {}, std::nullopt, 65535},
      {"data port all zeros", {"--ip", "10.0.0.7", "--ftp-data-port", "000000"}, false, {},
       std::nullopt},
      {"data port out of range after zeros", {"--ip", "10.0.0.7", "--ftp-data-port", "0065536"},
       false, {}, std::nullopt},
      {"data port out of range", {"--ip", "10.0.0.7", "--ftp-data-port", "70000"}, false, {},
       std::nullopt},
      {"data port without a value", {"--ip", "10.0.0.7", "--ftp-data-port"}, false, {},
       std::nullopt},
      {"no address", {"--modules", "all"}, false, {}, std::nullopt},
      {"unknown module", {"--ip", "10.0.0.7", "--modules", "KMR5,XR9"}, false, {}, std::nullopt},
      {"trace without a log", {"--ip", "10.0.0.7", "--trace"}, false, {}, std::nullopt},
      {"empty log name", {"--ip", "10.0.0.7", "--log", ""}, false, {}, std::nullopt},
      {"address 0.0.0.0", {"--ip", "0.0.0.0"}, false, {}, std::nullopt},
      {"all fields blank", {"--ip", "..."}, false, {}, std::nullopt},
      {"this-network address", {"--ip", "0.1.2.3"}, false, {}, std::nullopt},
      {"multicast address", {"--ip", "224.0.0.1"}, false, {}, std::nullopt},
      {"broadcast address", {"--ip", "255.255.255.255"}, false, {}, std::nullopt},
      {"bad transfer", {"--ip", "10.0.0.7", "--transfer", "tftp"}, false, {}, std::nullopt},
      {"missing value", {"--ip"}, false, {}, std::nullopt},
      {"unknown argument", {"--ip", "10.0.0.7", "--force"}, false, {}, std::nullopt},
      {"not an address", {"--ip", "qv450.local:5000"}, false, {}, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string error;
    auto options = testing_support::ParseArguments(r.args, error);
    ASSERT_EQ(options.has_value(), r.ok) << error;
    if (!r.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(options->modules, r.modules);
    EXPECT_EQ(options->transfer, r.transfer);
    EXPECT_EQ(options->ftpDataPort, r.ftpDataPort);
  }
}

// "--name=value" is the same option as "--name value", for every option that takes a
// value; an option without one refuses a value given that way.
TEST(CliCommandLineTest, EqualsFormTakesTheSameValue) {
  const struct {
    const char* name;
    std::vector<const char*> attached;
    std::vector<const char*> apart;
  } same[] = {
      {"address", {"--ip=10.0.0.7"}, {"--ip", "10.0.0.7"}},
      {"modules", {"--ip=10.0.0.7", "--modules=kmr5,LR5"}, {"--ip", "10.0.0.7", "--modules", "kmr5,LR5"}},
      {"package with = in its name",
       {"--ip=10.0.0.7", "--package=/lab/a=b"},
       {"--ip", "10.0.0.7", "--package", "/lab/a=b"}},
      {"transfer and data port",
       {"--ip=10.0.0.7", "--transfer=ftp", "--ftp-data-port=any"},
       {"--ip", "10.0.0.7", "--transfer", "ftp", "--ftp-data-port", "any"}},
      {"verify, log and json",
       {"--ip=10.0.0.7", "--verify=size", "--log=run.log", "--json=-"},
       {"--ip", "10.0.0.7", "--verify", "size", "--log", "run.log", "--json", "-"}},
      {"batch", {"--ip=10.0.0.7,10.0.0.8", "--jobs=2", "--log-dir=logs"},
       {"--ip", "10.0.0.7,10.0.0.8", "--jobs", "2", "--log-dir", "logs"}},
      {"file of addresses", {"--ip-file=lab.txt"}, {"--ip-file", "lab.txt"}},
  };
  for (const auto& row : same) {
    SCOPED_TRACE(row.name);
    std::string error;
    const auto attached = testing_support::ParseArguments(row.attached, error);
    ASSERT_TRUE(attached.has_value()) << error;
    const auto apart = testing_support::ParseArguments(row.apart, error);
    ASSERT_TRUE(apart.has_value()) << error;
    EXPECT_EQ(attached->addressBlank, apart->addressBlank);
    EXPECT_EQ(attached->address, apart->address);
    EXPECT_EQ(attached->instruments, apart->instruments);
    EXPECT_EQ(attached->instrumentFile, apart->instrumentFile);
    EXPECT_EQ(attached->modules, apart->modules);
    EXPECT_EQ(attached->packageFolder, apart->packageFolder);
    EXPECT_EQ(attached->transfer, apart->transfer);
    EXPECT_EQ(attached->ftpDataPort, apart->ftpDataPort);
    EXPECT_EQ(attached->verify, apart->verify);
    EXPECT_EQ(attached->logFile, apart->logFile);
    EXPECT_EQ(attached->logDir, apart->logDir);
    EXPECT_EQ(attached->jsonFile, apart->jsonFile);
    EXPECT_EQ(attached->jobs, apart->jobs);
  }
  const struct {
    const char* name;
    std::vector<const char*> args;
    const char* error;
  } refused[] = {
      {"a flag with a value", {"--ip=10.0.0.7", "--check=yes"}, "--check takes no value"},
      {"an empty folder", {"--ip=10.0.0.7", "--package="}, "--package needs a folder"},
      {"an unknown option", {"--ip=10.0.0.7", "--force=1"}, "unknown argument \"--force=1\""},
      {"a bad value", {"--ip=10.0.0.7", "--jobs=0"}, "--jobs takes a number"},
      {"an empty address does not take the next argument", {"--ip=", "10.0.0.7"},
       "\"\" is no IPv4 address"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.name);
    std::string error;
    EXPECT_FALSE(testing_support::ParseArguments(row.args, error).has_value());
    EXPECT_NE(error.find(row.error), std::string::npos) << error;
  }
}

// Host names given to --ip are resolved once each, before the run, into the address
// of a single run or the list of a batch; the names are kept by their addresses. A
// name that does not resolve is a usage error naming it.
TEST(CliCommandLineTest, HostNamesResolveOnceBeforeTheRun) {
  const std::map<std::string, std::uint32_t> hosts = {
      {"qv-lab-1", 0x0A000007}, {"qv-lab-2.example", 0x0A000008}, {"group", 0xE0000001}};
  const struct {
    const char* name;
    const char* ip;
    std::vector<std::uint32_t> addresses;  // the run's address, or the batch's list
    std::map<std::uint32_t, std::string> names;
    const char* error;  // "" when it resolves
  } rows[] = {
      {"a name", "qv-lab-1", {0x0A000007}, {{0x0A000007, "qv-lab-1"}}, ""},
      {"names and an address make a batch",
       "qv-lab-2.example,10.0.0.9,qv-lab-1",
       {0x0A000008, 0x0A000009, 0x0A000007},
       {{0x0A000007, "qv-lab-1"}, {0x0A000008, "qv-lab-2.example"}},
       ""},
      {"a name that does not resolve", "qv-lab-3", {}, {},
       "--ip: the host name \"qv-lab-3\" does not resolve to an IPv4 address"},
      {"one in a batch that does not resolve", "qv-lab-1,qv-lab-3", {}, {}, "\"qv-lab-3\""},
      {"a name of a multicast address", "group", {}, {}, "--ip group (224.0.0.1): "},
      {"a name and its own address", "10.0.0.7,qv-lab-1", {}, {}, "is named twice"},
      {"an address after its name", "qv-lab-1,10.0.0.7", {}, {}, "is named twice"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string error;
    auto options = testing_support::ParseArguments({"--ip", row.ip}, error);
    ASSERT_TRUE(options.has_value()) << error;
    std::map<std::string, int> asked;
    const bool resolved = cli::ResolveInstrumentNames(
        *options,
        [&](const std::string& name, std::uint32_t& address) {
          ++asked[name];
          const auto found = hosts.find(name);
          if (found == hosts.end()) return false;
          address = found->second;
          return true;
        },
        error);
    for (const auto& [name, times] : asked) EXPECT_EQ(times, 1) << name;
    if (*row.error != '\0') {
      EXPECT_FALSE(resolved);
      EXPECT_NE(error.find(row.error), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(resolved) << error;
    if (row.addresses.size() == 1) {
      EXPECT_FALSE(options->IsBatch());
      EXPECT_FALSE(options->addressBlank);
      EXPECT_EQ(options->address, row.addresses[0]);
    } else {
      EXPECT_TRUE(options->IsBatch());
      EXPECT_EQ(options->instruments, row.addresses);
    }
    EXPECT_EQ(options->hostNames, row.names);
  }
  // Names of a batch make a batch before they are resolved: one --log file is refused.
  std::string error;
  EXPECT_FALSE(testing_support::ParseArguments({"--ip", "qv-lab-1,qv-lab-2.example", "--log", "a.log"},
                                               error)
                   .has_value());
}

// What a terminal shows after the bytes written to it: "\r" returns to the start of
// the line, ESC [ K erases from there to the end of the line, "\n" starts a new one.
// The last line is the one the cursor is on.
std::vector<std::string> Screen(const std::string& bytes) {
  std::vector<std::string> lines{""};
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::string& line = lines.back();
    if (bytes[i] == '\r') {
      column = 0;
    } else if (bytes[i] == '\n') {
      lines.emplace_back();
      column = 0;
    } else if (bytes.compare(i, 3, "\033[K") == 0) {
      line.erase(column);
      i += 2;
    } else {
      if (column < line.size()) {
        line[column] = bytes[i];
      } else {
        line.push_back(bytes[i]);
      }
      ++column;
    }
  }
  return lines;
}

using Lines = std::vector<std::string>;

// Standard output and standard error on one terminal: the bar sits on the line below
// the status lines, and a box or a new line never runs into it.
TEST(TerminalViewTest, ProgressBarOnATerminalMakesRoomForLinesAndBoxes) {
  std::ostringstream tty;
  cli::TerminalView view(tty, tty, /*drawProgress=*/true);
  const std::string bar0 = "[........................................] 0%";
  const std::string bar50 = "[####################....................] 50%";
  const std::string bar100 = "[########################################] 100%";

  view.SetStatusText("");
  view.SetProgressPos(0);
  EXPECT_EQ(tty.str(), "") << "no bar before the run has written a line";

  view.AppendStatusText("Connecting to QV (10.0.0.7) .....\r\n");
  EXPECT_EQ(Screen(tty.str()), (Lines{"Connecting to QV (10.0.0.7) .....", bar0}));

  view.SetProgressPos(50);
  view.AppendStatusText("Copying... A.SIG\r\n");
  EXPECT_EQ(Screen(tty.str()),
            (Lines{"Connecting to QV (10.0.0.7) .....", "Copying... A.SIG", bar50}));

  // A worker's box: the bar goes before the text, and comes back with the next step.
  view.MessageBox("Error: cannot Connect", "QVUpgrade", platform::MB_ICONHAND);
  EXPECT_EQ(Screen(tty.str()), (Lines{"Connecting to QV (10.0.0.7) .....", "Copying... A.SIG",
                                      "Error: cannot Connect", ""}));
  view.SetProgressPos(100);
  EXPECT_EQ(Screen(tty.str()).back(), bar100);

  // The dialog's own box at the end, and a status text that was never ended.
  view.AppendStatusText("Copy completed!");
  view.DialogMessageBox("Copy successfully completed !\n\nPlease reboot the QV.",
                        "QV450 Upgrade", platform::MB_ICONINFORMATION);
  view.Finish();
  EXPECT_EQ(Screen(tty.str()),
            (Lines{"Connecting to QV (10.0.0.7) .....", "Copying... A.SIG", "Error: cannot Connect",
                   "Copy successfully completed !", "", "Please reboot the QV.",
                   "Copy completed!", ""}))
      << "the bar is gone and the cursor waits on an empty line";
}

// Standard error that is no terminal (a file, a pipe) gets the boxes' texts only.
TEST(TerminalViewTest, NoBarWithoutATerminal) {
  std::ostringstream out, err;
  {
    cli::TerminalView view(out, err, /*drawProgress=*/false);
    view.SetStatusText("");
    view.SetProgressPos(0);
    view.AppendStatusText("Connecting to QV (10.0.0.7) .....\r\n");
    view.SetProgressPos(50);
    view.MessageBox("Error: cannot Connect", "QVUpgrade", platform::MB_ICONHAND);
    view.SetProgressPos(100);
    view.AppendStatusText("Copy completed!\r\n");
  }
  EXPECT_EQ(out.str(), "Connecting to QV (10.0.0.7) .....\nCopy completed!\n");
  EXPECT_EQ(err.str(), "Error: cannot Connect\n");
}

// The exit status comes from the run's one outcome: a run that completed after an
// error box is not a clean run (scripts see 3), a check knows no such thing, and an
// interrupted run ends with its signal's status.
TEST(CliExitStatusTest, FromTheRunsOutcome) {
  using upgrade::RunOutcome;
  struct Row {
    const char* name;
    RunOutcome outcome;
    bool check;
    int errorBoxes;
    int status;
  } rows[] = {
      {"clean run", RunOutcome::kOk, false, 0, 0},
      {"completed after an error box", RunOutcome::kOk, false, 1, 3},
      {"completed after four", RunOutcome::kOk, false, 4, 3},
      {"failed", RunOutcome::kFailed, false, 0, 1},
      {"refused after boxes", RunOutcome::kRefused, false, 2, 1},
      {"ready check", RunOutcome::kOk, true, 0, 0},
      {"refused check", RunOutcome::kRefused, true, 1, 1},
      {"interrupted by SIGTERM", RunOutcome::kInterrupted, false, 0, 143},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    upgrade::RunResult result;
    result.outcome = r.outcome;
    result.checkOnly = r.check;
    result.errorBoxes = r.errorBoxes;
    platform::ClearInterruptRequest();
    if (r.outcome == RunOutcome::kInterrupted) platform::RequestInterrupt(SIGTERM);
    EXPECT_EQ(cli::ExitStatusOf(result), r.status);
    EXPECT_EQ(cli::RowOfResult(result).status, r.status);
  }
  platform::ClearInterruptRequest();
}

TEST(CliProgramTest, HelpAndUsageErrors) {
  CliRun help = RunCli("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: qvupgrade-cli --ip ADDRESS", 0), 0u);
  EXPECT_EQ(help.err, "");
  // Read in a terminal of 80 columns, where a longer line wraps into the next
  // option's column (a new module name lengthens the --modules lines).
  std::istringstream helpLines(help.out);
  for (std::string line; std::getline(helpLines, line);) EXPECT_LT(line.size(), 80u) << line;

  CliRun version = RunCli("--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("qvupgrade-cli ") + kToolVersion + "\n");
  EXPECT_EQ(version.err, "");

  // One line that says what is wrong and one that says where help is: the error
  // stays in view instead of scrolling away above the whole help text.
  for (const char* args : {"", "--ip 1.2.3", "--ip 10.0.0.7 --modules XR9",
                           "--ip 10.0.0.7 --transfer tftp", "--ip 0.0.0.0"}) {
    SCOPED_TRACE(args);
    CliRun bad = RunCli(args);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.out, "");
    ASSERT_EQ(bad.err.rfind("qvupgrade-cli: ", 0), 0u) << bad.err;
    const std::size_t lineEnd = bad.err.find('\n');
    ASSERT_NE(lineEnd, std::string::npos);
    EXPECT_EQ(bad.err.substr(lineEnd + 1), "Try 'qvupgrade-cli --help'.\n");
  }
}

// The same upgrade through each transfer path: the status lines, the one box, and
// the drive byte for byte. The FTP row shows that --transfer ftp really takes the
// instrument's FTP server (the block path opens no FTP connection at all).
TEST(CliProgramTest, PassingInstrumentIsUpgradedOnEitherPath) {
  for (const char* transfer : {"block", "ftp"}) {
    SCOPED_TRACE(transfer);
    SimInstrument sim;
    std::filesystem::create_directories(sim.OnDrive("SYSTEM"));
    TempDir package;
    package.Write("Target/KMR5/SIGNAL/A.SIG", testing_support::PatternBytes(40000));
    package.Write("Target/PNR5/SIGNAL/P.SIG", "not ticked");
    package.Write("MainFrame/SYS.BIN", "system");

    CliRun run = RunCli("--ip " + sim.address() + " --modules KMR5 --transfer " + transfer +
                        " --package '" + package.path() + "'");

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "Connecting to QV (" + sim.address() + ") .....\n"
                       "Copying ALL modules ...\n"
                       "******  KMR5  ******\n"
                       "******  SIGNAL  ******\n"
                       "Copying... A.SIG\n"
                       "******  PNR5  ******\n"
                       "Copying System files ...\n"
                       "Copying... SYS.BIN\n"
                       "Copy completed!\n");
    EXPECT_EQ(run.err, "Copy successfully completed !\n\nPlease reboot the QV.\n")
        << "no progress bar when standard error is no terminal";
    EXPECT_EQ(ReadFile(sim.OnDrive("KMR5/SIGNAL/A.SIG")),
              ReadFile(package.path() + "/Target/KMR5/SIGNAL/A.SIG"));
    EXPECT_EQ(ReadFile(sim.OnDrive("SYSTEM/SYS.BIN")), "system");
    EXPECT_TRUE(std::filesystem::is_empty(sim.OnDrive("PNR5/SIGNAL")));
    const std::string ftp = sim.sim().Received("ftp");
    if (std::string(transfer) == "ftp")
      EXPECT_NE(ftp.find("STOR /F0:/SYSTEM/SYS.BIN\r\n"), std::string::npos) << ftp;
    else
      EXPECT_EQ(ftp, "");
  }
}

// "--ip=ADDRESS" runs as "--ip ADDRESS" does, and "--ip localhost" upgrades the
// instrument at 127.0.0.1: the name is resolved before the run, the status lines, the
// log and the lock go by the address, the document names both.
TEST(CliProgramTest, AddressGivenWithEqualsOrAsAHostName) {
  sim::Options simOptions;
  TempDir drive, package, logs;
  simOptions.address = "127.0.0.1";
  simOptions.drive = drive.path();
  std::filesystem::create_directories(drive.path() + "/SYSTEM");
  sim::Simulator sim(simOptions);
  std::string error;
  ASSERT_TRUE(sim.Start(error)) << error;
  package.Write("Target/KMR5/SIGNAL/A.SIG", "signal");
  package.Write("MainFrame/SYS.BIN", "system");
  const std::string rest = " --modules KMR5 --package '" + package.path() + "'";
  const std::string expected = "Connecting to QV (127.0.0.1) .....\n"
                               "Copying ALL modules ...\n"
                               "******  KMR5  ******\n"
                               "******  SIGNAL  ******\n"
                               "Copying... A.SIG\n"
                               "Copying System files ...\n"
                               "Copying... SYS.BIN\n"
                               "Copy completed!\n";
  for (const char* ip : {"--ip 127.0.0.1", "--ip=127.0.0.1"}) {
    SCOPED_TRACE(ip);
    const CliRun run = RunCli(ip + rest);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "Copy successfully completed !\n\nPlease reboot the QV.\n");
  }
  const std::string log = logs.path() + "/run.log", json = logs.path() + "/run.json";
  const CliRun run = RunCli("--ip localhost --log '" + log + "' --json '" + json + "'" + rest);
  sim.Stop();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(ReadFile(drive.path() + "/KMR5/SIGNAL/A.SIG"), "signal");
  EXPECT_NE(ReadFile(log).find("127.0.0.1"), std::string::npos) << ReadFile(log);
  EXPECT_NE(ReadFile(json).find("\"address\": \"127.0.0.1\", \"host\": \"localhost\""),
            std::string::npos)
      << ReadFile(json);

}

// A package of system files alone (MainFrame holds files, no folders) upgrades a
// fresh qv450-sim on either path: its drive holds SYSTEM from the start, as a QV450's
// does, so the files land there and are read back.
TEST(CliProgramTest, SystemFilesAloneUpgradeAFreshSimulator) {
  for (const char* transfer : {"block", "ftp"}) {
    SCOPED_TRACE(transfer);
    TempDir drive;
    testing_support::SimProgram sim(drive.path());
    ASSERT_TRUE(sim.started());
    TempDir package;
    package.Write("MainFrame/SYS.BIN", "system");
    package.Write("MainFrame/BOOT.BIN", testing_support::PatternBytes(3000));

    CliRun run = RunCli("--ip " + sim.address() + " --transfer " + transfer + " --package '" +
                        package.path() + "'");

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Connecting to QV (" + sim.address() + ") .....\n"
                       "Copying System files ...\n"
                       "Copying... BOOT.BIN\n"
                       "Copying... SYS.BIN\n"
                       "Copy completed!\n");
    EXPECT_EQ(ReadFile(drive.path() + "/SYSTEM/SYS.BIN"), "system");
    EXPECT_EQ(ReadFile(drive.path() + "/SYSTEM/BOOT.BIN"),
              ReadFile(package.path() + "/MainFrame/BOOT.BIN"));
    EXPECT_EQ(sim.Stop(), 0);
  }
}

// A transfer that breaks after the checks passed: the worker's messages on standard
// error, the lines so far on standard output, exit status 1.
TEST(CliProgramTest, BrokenTransferExitsWithOne) {
  SimInstrument sim(testing_support::WithFaults({"close-on-data"}));
  TempDir package;
  // Larger than every socket buffer can hold, so the send meets the reset (nothing
  // is read back on the block path: a small block would leave before the reset).
  package.Write("Target/A.BIN", testing_support::PatternBytes(16 << 20));

  CliRun run = RunCli("--ip " + sim.address() + " --package '" + package.path() + "'");

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "Connecting to QV (" + sim.address() + ") .....\n"
                     "Copying ALL modules ...\n"
                     "Copying... A.BIN\n"
                     "COPY FAILED at /F0:/A.BIN: the QV is only partly upgraded. "
                     "Run Copy again.\n");
  EXPECT_EQ(run.err, "Connection reset by peer.\n");
}

// Started away from its package the tool copies nothing: that is a failure (exit
// status 1) with a message that says where it looked, not a completed upgrade.
TEST(CliProgramTest, MissingPackageExitsWithOne) {
  SimInstrument sim;
  TempDir empty;
  CliRun run = RunCli("--ip " + sim.address() + " --package '" + empty.path() + "'");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("No upgrade package in \"" + empty.path() + "\".", 0), 0u) << run.err;
  EXPECT_TRUE(sim.sim().Transcript().empty());
}

// A package fault the PC can see (here a pipe among good files) is refused before
// the first connection: one box naming the path, exit status 1, nothing sent.
TEST(CliProgramTest, PackageThatCannotBeSentWholeExitsWithOneBeforeAnyConnection) {
  SimInstrument sim;
  TempDir package;
  package.Write("Target/A.BIN", "first");
  package.Write("Target/ZZZ/C.BIN", "later");
  ASSERT_EQ(::mkfifo((package.path() + "/Target/KMR5.PIPE").c_str(), 0644), 0);
  CliRun run = RunCli("--ip " + sim.address() + " --package '" + package.path() + "'");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Can not copy \"" + package.path() +
                         "/Target/KMR5.PIPE\".\n\nIt is neither a file nor a folder (a device, a "
                         "pipe, a socket, or a link whose target is gone), so it cannot be "
                         "copied.\n");
  EXPECT_TRUE(sim.sim().Transcript().empty());
}

// A file the instrument does not hold as sent, found when its folder is read back:
// the box on standard error, exit status 1, on either path.
TEST(CliProgramTest, FileLostOnTheInstrumentExitsWithOne) {
  for (const char* transfer : {"block", "ftp"}) {
    SCOPED_TRACE(transfer);
    SimInstrument sim(testing_support::WithFaults({"short-file"}));
    TempDir package;
    package.Write("Target/A.BIN", "alpha");

    CliRun run = RunCli("--ip " + sim.address() + " --transfer " + transfer + " --package '" +
                        package.path() + "'");

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Connecting to QV (" + sim.address() + ") .....\n"
                       "Copying ALL modules ...\n"
                       "Copying... A.BIN\n"
                       "COPY FAILED at /F0:/A.BIN: the QV is only partly upgraded. "
                       "Run Copy again.\n");
    EXPECT_EQ(run.err, "The QV does not hold \"/F0:/A.BIN\" as it was sent.\n\n"
                       "Bytes sent: 5\nBytes found: 4\n");
  }
}

// A server that greets with several lines and then refuses the last file: the
// refusal belongs to that file, so the run fails instead of being called complete.
TEST(CliProgramTest, RefusedLastFileAfterAMultiLineGreetingExitsWithOne) {
  SimInstrument sim(testing_support::WithFaults({"greeting-multiline", "reject-completion"}));
  TempDir package;
  package.Write("Target/A.BIN", "a");

  CliRun run = RunCli("--ip " + sim.address() + " --transfer ftp --package '" + package.path() + "'");

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "Connecting to QV (" + sim.address() + ") .....\n"
                     "Copying ALL modules ...\n"
                     "Copying... A.BIN\n"
                     "COPY FAILED at /F0:/A.BIN: the QV is only partly upgraded. "
                     "Run Copy again.\n");
  EXPECT_EQ(run.err, "Error : 451 Requested action aborted: local error in processing.\n");
}

// On Linux port 20 is privileged: a user without root or CAP_NET_BIND_SERVICE cannot
// listen on it. The FTP path then stops at the first file, before anything is stored,
// and the engineer is told how to give this program the capability.
TEST(CliProgramTest, FtpPathWithoutThePrivilegeForPort20SaysHowToGrantIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as a user without it";
  // The unprivileged user "nobody", without the groups and runtime folder of root.
  const std::string asNobody =
      "env -u XDG_RUNTIME_DIR setpriv --reuid=65534 --regid=65534 --clear-groups ";
  if (std::system((asNobody + "test -x '" + QVUPGRADE_CLI + "'").c_str()) != 0)
    GTEST_SKIP() << "the user nobody cannot reach " << QVUPGRADE_CLI;
  SimInstrument sim;
  TempDir package;
  package.Write("Target/A.BIN", "a");
  ASSERT_EQ(::chmod(package.path().c_str(), 0755), 0);

  CliRun run = RunCli("--ip " + sim.address() + " --transfer ftp --package '" + package.path() + "'",
                      asNobody);

  EXPECT_EQ(run.exitCode, 1);
  const std::string program = std::filesystem::canonical(QVUPGRADE_CLI).string();
  EXPECT_EQ(run.err, "Error: cannot create socket\n\nPort 20 is below 1024: on Linux only root, "
                     "or a program given the capability CAP_NET_BIND_SERVICE, may listen on "
                     "it. Run the program as root, or give it the capability once:\n"
                     "setcap cap_net_bind_service=+ep " + program +
                     "\nFrom the command line, --ftp-data-port any lets the system choose a "
                     "free port.\n");
  EXPECT_NE(run.out.find("COPY FAILED at /F0:/A.BIN"), std::string::npos) << run.out;
  EXPECT_FALSE(std::filesystem::exists(sim.OnDrive("A.BIN")));
  EXPECT_EQ(sim.sim().Received("ftp").find("STOR"), std::string::npos);

  // A data port the system chooses needs no privilege: the same user stores the file.
  run = RunCli("--ip " + sim.address() + " --transfer ftp --ftp-data-port any --package '" +
                   package.path() + "'",
               asNobody);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("A.BIN")), "a");
}

TEST(CliProgramTest, RefusedInstrumentExitsWithOne) {
  sim::Options options;
  options.idn = "ZEMI/KORVALDEN,QV460,1,5.6";
  SimInstrument sim(options);
  TempDir package;
  package.Write("Target/A.BIN", "a");

  CliRun run = RunCli("--ip " + sim.address() + " --package '" + package.path() + "'");

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "This instrument is not a QV450\n\nCan not continue.\n");
  EXPECT_FALSE(std::filesystem::exists(sim.OnDrive("A.BIN")));
}

TEST(CliProgramTest, FailedCopyExitsWithOne) {
  sim::Options options;
  options.faults = {"close-mid-line"};
  SimInstrument sim(options);
  TempDir package;
  package.Write("Target/A.BIN", "a");
  CliRun failed = RunCli("--ip " + sim.address() + " --package '" + package.path() + "'");
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_FALSE(failed.err.empty());
}

// One run per instrument on this PC: a second qvupgrade-cli for an address that a
// first one is upgrading (here in the middle of a slow FTP transfer) is refused at
// once with a stop box and exit status 1, before it connects; the first one is not
// disturbed and completes. The two runs come from different environments, as a
// desktop session's and an ssh shell's: the lock lies where both see it.
TEST(CliInstrumentLockTest, ASecondRunForTheSameInstrumentIsRefusedBeforeItConnects) {
  SimInstrument sim(testing_support::WithFaults({"data-slow"}));
  TempDir package, session;
  // About four seconds at the slow server's pace.
  package.Write("Target/A.BIN", testing_support::PatternBytes(12 << 20));
  const std::string args =
      "--ip " + sim.address() + " --transfer ftp --package '" + package.path() + "'";

  CliRun first{};
  std::thread firstRun([&] {
    first = RunCli(args, "env XDG_RUNTIME_DIR='" + session.MakeDir("runtime") + "' TMPDIR='" +
                             session.MakeDir("temp") + "' ");
  });
  const bool transferring = testing_support::WaitUntil(
      [&] { return sim.sim().Received("ftp").find("STOR ") != std::string::npos; });
  CliRun second = RunCli(args, "env -u XDG_RUNTIME_DIR -u TMPDIR ");
  const bool firstStillRunning = sim.sim().Received("ftp").find("QUIT") == std::string::npos;
  firstRun.join();

  ASSERT_TRUE(transferring);
  EXPECT_TRUE(firstStillRunning) << "the first run ended before the second one started";
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "Another upgrade of the QV at " + sim.address() +
                            " is running on this PC.\n\nWait until it has ended, then try "
                            "again.\n");
  // The instrument heard one run's checks only.
  const std::string commands = sim.sim().Received("command");
  EXPECT_EQ(commands.find("*IDN?"), commands.rfind("*IDN?")) << commands;
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(ReadFile(sim.OnDrive("A.BIN")), ReadFile(package.path() + "/Target/A.BIN"));
}

// The lock held by another holder on this PC (here the test itself) refuses a run for
// that address only; once it is let go, the run goes ahead.
TEST(CliInstrumentLockTest, TheLockRefusesItsOwnAddressOnlyAndOnlyWhileHeld) {
  SimInstrument locked, other;
  TempDir package;
  package.Write("Target/A.BIN", "a");
  const std::string packageArg = " --package '" + package.path() + "'";
  auto held = platform::InstanceLock::TryAcquire(upgrade::InstrumentLockName(locked.address()));
  ASSERT_TRUE(held.Held()) << held.Reason();

  CliRun refused = RunCli("--ip " + locked.address() + packageArg);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, upgrade::InstrumentBusyText(locked.address()) + "\n");
  EXPECT_TRUE(locked.sim().Transcript().empty());

  CliRun beside = RunCli("--ip " + other.address() + packageArg);
  EXPECT_EQ(beside.exitCode, 0) << beside.err;

  held.Release();
  CliRun after = RunCli("--ip " + locked.address() + packageArg);
  EXPECT_EQ(after.exitCode, 0) << after.err;
  EXPECT_EQ(ReadFile(locked.OnDrive("A.BIN")), "a");
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The lines of a log file without their time stamps (the first 25 characters).
std::vector<std::string> LogLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(std::min<std::size_t>(25, line.size())));
  return lines;
}
// The texts of the log lines with the given word, in order.
std::vector<std::string> Tagged(const std::vector<std::string>& lines, const std::string& tag) {
  std::vector<std::string> out;
  const std::string prefix = tag + std::string(tag.size() < 8 ? 8 - tag.size() : 0, ' ') + " ";
  for (const std::string& line : lines)
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  return out;
}
std::string AsOutput(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// What an engineer sends to support: the instrument as the checks found it, the
// package, every status line and box exactly as shown, every file, the outcome.
TEST(CliLogTest, RunLogHoldsTheInstrumentEveryStatusLineAndEveryBox) {
  SimInstrument sim;
  std::filesystem::create_directories(sim.OnDrive("SYSTEM"));
  TempDir package, logs;
  package.Write("Target/KMR5/SIGNAL/A.SIG", testing_support::PatternBytes(40000));
  package.Write("MainFrame/SYS.BIN", "system");
  const std::string log = logs.path() + "/run.log";

  CliRun run = RunCli("--ip " + sim.address() + " --modules KMR5 --package '" + package.path() +
                      "' --log '" + log + "'");

  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = LogLines(log);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), std::string("run      started: QVUpgrade ") + kToolVersion + " (cli)");
  EXPECT_EQ(lines.back().rfind("run      completed after ", 0), 0u) << lines.back();
  EXPECT_EQ(Tagged(lines, "address"), std::vector<std::string>{sim.address()});
  EXPECT_EQ(Tagged(lines, "identity"),
            std::vector<std::string>{"ZEMI/KORVALDEN,QV450,100245,5.60"});
  ASSERT_EQ(Tagged(lines, "version").size(), 1u);
  EXPECT_EQ(Tagged(lines, "version")[0].rfind("560, from the options: ", 0), 0u);
  EXPECT_EQ(Tagged(lines, "drive"),
            std::vector<std::string>{
                "used 12,000,000 bytes, free 20,000,000 bytes, size 32,000,000 bytes"});
  EXPECT_EQ(Tagged(lines, "modules"), std::vector<std::string>{"KMR5"});
  EXPECT_EQ(Tagged(lines, "package"),
            (std::vector<std::string>{package.path() + "/Target: 1 file, 40,000 bytes",
                                      package.path() + "/MainFrame: 1 file, 6 bytes"}));
  EXPECT_EQ(AsOutput(Tagged(lines, "status")), run.out) << "every status line, in order";
  EXPECT_EQ(Tagged(lines, "box"),
            std::vector<std::string>{"[information] QV450 Upgrade: Copy successfully completed "
                                     "!\\n\\nPlease reboot the QV."});
  const std::vector<std::string> files = Tagged(lines, "file");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].rfind("/F0:/KMR5/SIGNAL/A.SIG <- " + package.path() +
                               "/Target/KMR5/SIGNAL/A.SIG, 40,000 bytes, ", 0),
            0u) << files[0];
  EXPECT_TRUE(EndsWith(files[0], " ms, sent")) << files[0];
  EXPECT_EQ(files[1].rfind("/F0:/SYSTEM/SYS.BIN <- ", 0), 0u) << files[1];
  EXPECT_TRUE(Tagged(lines, "sent").empty()) << "no wire trace without --trace";
}

// A log that cannot be written does not stop the run and does not go unnoticed: one
// line on standard error names the file and the reason, the run's output and exit
// status are those of a run with a good log. Upgrades that complete and upgrades that
// fail say it alike.
TEST(CliLogTest, ALogThatCannotBeWrittenIsSaidOnceOnStandardError) {
  struct Row {
    const char* name;
    std::set<std::string> faults;
    int exitCode;
  } rows[] = {
      {"completed", {}, 0},
      {"refused instrument", {"no-cpu-option"}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SimInstrument sim(testing_support::WithFaults(row.faults));
    TempDir package, logs;
    package.Write("Target/A.BIN", "a");
    const std::string args = "--ip " + sim.address() + " --package '" + package.path() + "'";
    const std::string log = logs.path() + "/run.log";

    CliRun good = RunCli(args);
    // A log that the system refuses to let grow (as on a full drive): the program runs
    // with a file size limit of nothing, its standard output and error reaching their
    // files through pipes, which the limit does not touch.
    const std::string command =
        "{ ( ( trap '' XFSZ; ulimit -f 0; exec '" + std::string(QVUPGRADE_CLI) + "' " + args +
        " --log '" + log + "' --trace </dev/null ); echo $? >'" + logs.path() +
        "/rc' ) 2>&1 1>&3 | cat >'" + logs.path() + "/err'; } 3>&1 | cat >'" + logs.path() +
        "/out'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    CliRun full{std::stoi(ReadFile(logs.path() + "/rc")), ReadFile(logs.path() + "/out"),
                ReadFile(logs.path() + "/err")};

    EXPECT_EQ(full.exitCode, row.exitCode) << full.err;
    EXPECT_EQ(full.exitCode, good.exitCode);
    EXPECT_EQ(full.out, good.out);
    EXPECT_EQ(full.err, "qvupgrade-cli: the log \"" + log +
                            "\" cannot be written: File too large; the run goes on without it\n" +
                            good.err);
  }
}

// A folder with thousands of entries comes back from "mmem:cat?" as one line of
// hundreds of kilobytes, at the checks and at every read-back: the trace keeps each
// such line as its first 4 KiB and its length.
TEST(CliLogTest, TheTraceOfAHugeCatalogStaysSmall) {
  SimInstrument sim;
  for (int i = 0; i < 3000; ++i)
    std::ofstream(sim.OnDrive("PICTURE_OF_THE_FRONT_PANEL_" + std::to_string(i) + ".BMP"));
  TempDir package, logs;
  package.Write("Target/A.BIN", "a");
  const std::string log = logs.path() + "/run.log";

  CliRun run = RunCli("--ip " + sim.address() + " --package '" + package.path() + "' --log '" +
                      log + "' --trace");

  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::size_t longest = 0, shortened = 0;
  std::istringstream in(ReadFile(log));
  for (std::string line; std::getline(in, line);) {
    longest = std::max(longest, line.size());
    if (line.find("... [") != std::string::npos) ++shortened;
  }
  EXPECT_GE(shortened, 2u) << "the checks' catalog and the read-back's";
  EXPECT_LE(longest, runlog::kTraceLineBytes + 64);
  EXPECT_LT(std::filesystem::file_size(log), 64u * 1024);
}

// A transfer that breaks: the worker's box from its own thread, the line after it
// and the file that was not sent are all on record, and the run reads as failed.
TEST(CliLogTest, FailedTransferIsOnRecordWithTheWorkersBox) {
  SimInstrument sim(testing_support::WithFaults({"close-on-data"}));
  TempDir package, logs;
  package.Write("Target/A.BIN", testing_support::PatternBytes(16 << 20));
  const std::string log = logs.path() + "/run.log";

  CliRun run = RunCli("--ip " + sim.address() + " --package '" + package.path() + "' --log '" +
                      log + "'");

  EXPECT_EQ(run.exitCode, 1);
  const std::vector<std::string> lines = LogLines(log);
  EXPECT_EQ(AsOutput(Tagged(lines, "status")), run.out);
  EXPECT_EQ(Tagged(lines, "box"),
            std::vector<std::string>{"[stop] QVUpgrade: Connection reset by peer."});
  const std::vector<std::string> files = Tagged(lines, "file");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(EndsWith(files[0], " ms, NOT SENT")) << files[0];
  // The box is on record before the line that follows it.
  std::size_t box = 0, failedLine = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("box ", 0) == 0) box = i;
    if (lines[i].rfind("status   COPY FAILED", 0) == 0) failedLine = i;
  }
  EXPECT_LT(box, failedLine);
  EXPECT_EQ(lines.back().rfind("run      FAILED after ", 0), 0u) << lines.back();
}

// --trace: every command line in the order the instrument received it, its answers,
// and each block as its header and size, never its data.
TEST(CliLogTest, TraceHoldsTheCommandLinesInOrder) {
  SimInstrument sim;
  std::filesystem::create_directories(sim.OnDrive("SYSTEM"));
  TempDir package, logs;
  const std::string data = testing_support::PatternBytes(3000, 7);
  package.Write("Target/KMR5/SIGNAL/A.SIG", data);
  package.Write("MainFrame/SYS.BIN", "system");
  const std::string log = logs.path() + "/run.log";

  CliRun run = RunCli("--ip " + sim.address() + " --modules KMR5 --package '" + package.path() +
                      "' --log '" + log + "' --trace");

  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = LogLines(log);
  // What the simulator received on its command connections, line by line, a block
  // written as the trace writes it.
  std::vector<std::string> received;
  for (const auto& c : sim.sim().Transcript()) {
    if (c.service != "command") continue;
    if (c.received.rfind("mmem:data", 0) == 0) {
      const std::size_t hash = c.received.find('#');
      const std::size_t digits = static_cast<std::size_t>(c.received[hash + 1] - '0');
      const std::string header = c.received.substr(0, hash + 2 + digits);
      const std::size_t size = std::stoul(header.substr(hash + 2));
      received.push_back("5000 " + header + " <" + runlog::GroupedDigits(size) +
                         " data bytes> CR LF");
      continue;
    }
    std::istringstream in(c.received);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      received.push_back("5000 " + line);
    }
  }
  const std::vector<std::string> sent = Tagged(lines, "sent");
  EXPECT_EQ(sent, received);
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 4),
            (std::vector<std::string>{"5000 *IDN?", "5000 *OPT?", "5000 mmem:cdir \"/F0:\"",
                                      "5000 mmem:cat?"}));
  const std::vector<std::string> answers = Tagged(lines, "received");
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(answers[0], "5000 ZEMI/KORVALDEN,QV450,100245,5.60");
  EXPECT_EQ(ReadFile(log).find(data.substr(0, 64)), std::string::npos) << "no block data";
}

}  // namespace
