// The qv450-sim program: its command line, its start-up line and its orderly stop.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "instrument/ports.h"
#include "platform/socket.h"
#include "qv_version.h"
#include "sim/simulator.h"
#include "tests/support/line_client.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/sim_program.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the program with `arguments` (shell words) to its end.
ProgramRun RunProgram(const std::string& arguments) {
  TempDir dir;
  const std::string out = dir.path() + "/out", err = dir.path() + "/err";
  const std::string command =
      std::string(QV_SIM_PROGRAM) + " " + arguments + " >" + out + " 2>" + err + " </dev/null";
  const int status = std::system(command.c_str());
  ProgramRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  return run;
}

TEST(SimProgram, HelpListsEveryOptionAndEveryFault) {
  const ProgramRun run = RunProgram("--help");
  EXPECT_EQ(run.exitCode, 0);
  for (const char* option : {"--address", "--drive", "--idn", "--version", "--used", "--free",
                             "--transcript", "--answer-delay", "--fault", "--help"})
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  for (const auto& fault : sim::KnownFaults()) {
    EXPECT_NE(run.out.find(fault.name), std::string::npos) << fault.name;
    EXPECT_NE(run.out.find(fault.description), std::string::npos) << fault.name;
  }
}

// Alone, --version prints the program's version (what the manual page is made from);
// as the last of other options it still wants the instrument's version as its value.
TEST(SimProgram, VersionAlonePrintsTheProgramsVersion) {
  const ProgramRun run = RunProgram("--version");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, std::string("qv450-sim ") + kToolVersion + "\n");
  EXPECT_EQ(run.err, "");
}

TEST(SimProgram, BadCommandLinesAreUsageErrors) {
  TempDir drive;
  const std::string d = " --drive " + drive.path();
  const struct {
    const char* name;
    std::string arguments;
  } rows[] = {
      {"unknown fault", "--address 127.0.0.1" + d + " --fault no-such-fault"},
      {"unknown option", "--address 127.0.0.1" + d + " --colour red"},
      {"option without its value", "--address 127.0.0.1" + d + " --idn"},
      {"instrument version without its value", "--address 127.0.0.1" + d + " --version"},
      {"no address", d.substr(1)},
      {"no drive", "--address 127.0.0.1"},
      {"drive is no folder", "--address 127.0.0.1 --drive " + drive.path() + "/missing"},
      {"answer delay not a number", "--address 127.0.0.1" + d + " --answer-delay 5ms"},
      {"answer delay negative", "--address 127.0.0.1" + d + " --answer-delay -1"},
      {"answer delay above a minute", "--address 127.0.0.1" + d + " --answer-delay 60001"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramRun run = RunProgram(row.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("qv450-sim: "), std::string::npos);
    EXPECT_EQ(run.out, "");
  }
}

// Started in the background, the program announces itself once it accepts
// connections, serves them, and on SIGTERM stops, writes its transcript and exits 0.
// Its drive holds SYSTEM from the start, as every QV450 drive does.
TEST(SimProgram, ServesUntilTerminatedThenWritesItsTranscript) {
  TempDir drive;
  TempDir work;
  const std::string transcriptFile = work.path() + "/transcript.txt";
  testing_support::SimProgram program(
      drive.path(), "--idn 'ZEMI/KORVALDEN,QV450,1,9.9' --transcript " + transcriptFile);
  ASSERT_TRUE(program.started()) << "the simulator never started";
  EXPECT_EQ(program.line(), "qv450-sim: listening on " + program.address() +
                                " (ports 5000 and 21), drive " + drive.path() + "\n");
  EXPECT_TRUE(std::filesystem::is_directory(drive.path() + "/SYSTEM"));
  testing_support::LineClient client(program.address(), kCommandPort);
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.Ask("*IDN?"), "ZEMI/KORVALDEN,QV450,1,9.9");
  client.Close();
  EXPECT_EQ(program.Stop(), 0);
  EXPECT_EQ(ReadFile(transcriptFile), "=== command (7 bytes)\n*IDN?\r\n\n");
}

// --answer-delay MS: the identity's answer on the command port and the FTP server's
// greeting come no sooner than MS after the question (or the connection); how much
// later depends on the machine, so only the lower bound is checked.
TEST(SimProgram, AnswerDelayHoldsEveryAnswerOnTheWire) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kDelay = std::chrono::milliseconds(150);
  TempDir drive;
  testing_support::SimProgram program(drive.path(), "--answer-delay 150");
  ASSERT_TRUE(program.started()) << "the simulator never started";
  testing_support::LineClient command(program.address(), kCommandPort);
  ASSERT_TRUE(command.connected());
  Clock::time_point asked = Clock::now();
  EXPECT_EQ(command.Ask("*IDN?"), "ZEMI/KORVALDEN,QV450,100245,5.60");
  EXPECT_GE(Clock::now() - asked, kDelay);

  asked = Clock::now();
  testing_support::LineClient ftp(program.address(), kFtpControlPort);
  ASSERT_TRUE(ftp.connected());
  EXPECT_EQ(ftp.Line().substr(0, 4), "220 ");
  EXPECT_GE(Clock::now() - asked, kDelay);
  asked = Clock::now();
  EXPECT_EQ(ftp.Ask("USER bramel").substr(0, 4), "331 ");
  EXPECT_GE(Clock::now() - asked, kDelay);
  command.Close();
  ftp.Close();
  EXPECT_EQ(program.Stop(), 0);
}

}  // namespace
