// qvupgrade-cli: its command line, the terminal view (status lines, boxes and the
// progress bar), and the built program run against the simulated instrument (exit
// codes, standard output and standard error).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "app/cli/cli_options.h"
#include "app/cli/cli_run.h"
#include "app/cli/terminal_view.h"
#include "platform/dialog_view.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_helpers.h"

namespace {

using testing_support::ReadFile;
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
    ASSERT_EQ(cli::ParseAddressFields(r.text, blank, value), r.valid);
    if (!r.valid) continue;
    EXPECT_EQ(blank, r.blank);
    EXPECT_EQ(value, r.value);
  }
}

TEST(CliCommandLineTest, OptionsAndUsageErrors) {
  struct Row {
    const char* name;
    std::vector<const char*> args;
    bool ok;
    std::set<int> modules;
    std::optional<int> major;
  } rows[] = {
      {"address only", {"--ip", "10.0.0.7"}, true, {}, std::nullopt},
      {"modules by name",
       {"--ip", "10.0.0.7", "--modules", "PNR5,KMR5"},
       true,
       {platform::IDC_PNR5, platform::IDC_KMR5},
       std::nullopt},
      {"all modules",
       {"--modules", "all", "--ip", "10.0.0.7"},
       true,
       {platform::IDC_KMR5, platform::IDC_KNR5, platform::IDC_KNXR5, platform::IDC_LR5,
        platform::IDC_PNR5, platform::IDC_PNXR5, platform::IDC_PQ8R5},
       std::nullopt},
      {"no modules", {"--ip", "10.0.0.7", "--modules", "none"}, true, {}, std::nullopt},
      {"ftp transfer", {"--ip", "10.0.0.7", "--transfer", "ftp"}, true, {}, 5},
      {"block transfer", {"--ip", "10.0.0.7", "--transfer", "block"}, true, {}, 10},
      {"no address", {"--modules", "all"}, false, {}, std::nullopt},
      {"unknown module", {"--ip", "10.0.0.7", "--modules", "KMR5,XR9"}, false, {}, std::nullopt},
      {"module in other case", {"--ip", "10.0.0.7", "--modules", "kmr5"}, false, {}, std::nullopt},
      {"bad transfer", {"--ip", "10.0.0.7", "--transfer", "tftp"}, false, {}, std::nullopt},
      {"missing value", {"--ip"}, false, {}, std::nullopt},
      {"unknown argument", {"--ip", "10.0.0.7", "--force"}, false, {}, std::nullopt},
      {"not an address", {"--ip", "qv450.local"}, false, {}, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<const char*> argv{"qvupgrade-cli"};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    std::string error;
    auto options = cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), error);
    ASSERT_EQ(options.has_value(), r.ok) << error;
    if (!r.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(options->checkedModules, r.modules);
    EXPECT_EQ(options->majorVersion, r.major);
  }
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

// A run that completed after an error box is not a clean run: scripts see 3.
TEST(CliExitStatusTest, CompletedAfterAnErrorBoxIsThree) {
  struct Row {
    bool completed;
    int errorBoxes;
    int status;
  } rows[] = {{true, 0, 0}, {true, 1, 3}, {true, 4, 3}, {false, 0, 1}, {false, 2, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.completed) + "/" + std::to_string(r.errorBoxes));
    EXPECT_EQ(cli::ExitStatus(r.completed, r.errorBoxes), r.status);
  }
}

// Every box but an information box is an error box, from a worker or from the dialog.
TEST(TerminalViewTest, CountsEveryBoxButTheInformationBoxAsAnError) {
  std::ostringstream out, err;
  cli::TerminalView view(out, err, /*drawProgress=*/false);
  view.DialogMessageBox("Copy successfully completed !", "QV450 Upgrade",
                        platform::MB_ICONINFORMATION);
  EXPECT_EQ(view.ErrorBoxesShown(), 0);
  view.MessageBox("Connection timed out.", "QVUpgrade", platform::MB_ICONHAND);
  view.DialogMessageBox("FTP Error: Type Set I", "QV450 Upgrade", platform::MB_OK);
  EXPECT_EQ(view.ErrorBoxesShown(), 2);
}

struct CliRun {
  int exitCode;
  std::string out, err;
};

CliRun RunCli(const std::string& args) {
  TempDir dir;
  std::string command = std::string("'") + QVUPGRADE_CLI + "' " + args + " >'" + dir.path() +
                        "/out' 2>'" + dir.path() + "/err' </dev/null";
  int status = std::system(command.c_str());
  CliRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(dir.path() + "/out");
  run.err = ReadFile(dir.path() + "/err");
  return run;
}

TEST(CliProgramTest, HelpAndUsageErrors) {
  CliRun help = RunCli("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: qvupgrade-cli --ip ADDRESS", 0), 0u);
  EXPECT_EQ(help.err, "");

  for (const char* args : {"", "--ip 1.2.3", "--ip 10.0.0.7 --modules XR9",
                           "--ip 10.0.0.7 --transfer tftp"}) {
    SCOPED_TRACE(args);
    CliRun bad = RunCli(args);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err.rfind("qvupgrade-cli: ", 0), 0u);
    EXPECT_NE(bad.err.find("Usage:"), std::string::npos);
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
                     "Copying... A.BIN\n");
  EXPECT_EQ(run.err, "Connection reset by peer.\n");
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
                     "Copying... A.BIN\n");
  EXPECT_EQ(run.err, "Error : 451 Requested action aborted: local error in processing.\n");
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

TEST(CliProgramTest, FailedCopyAndMissingAddressExitWithOne) {
  sim::Options options;
  options.faults = {"close-mid-line"};
  SimInstrument sim(options);
  CliRun failed = RunCli("--ip " + sim.address());
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_FALSE(failed.err.empty());

  CliRun noAddress = RunCli("--ip 0.0.0.0");
  EXPECT_EQ(noAddress.exitCode, 1);
  EXPECT_EQ(noAddress.err, "Please enter IP address of QV.\n");
}

}  // namespace
