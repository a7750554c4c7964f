// The FTP control connection against the simulated instrument over real sockets:
// the login's exact wire bytes, how each reply is judged and shown, and Quit.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ftp/ftp_comm.h"
#include "tests/ftp/ftp_test_support.h"
#include "tests/support/recording_failures.h"

namespace {

using ftp_testing::ExpectedPortLine;
using ftp_testing::kLoginWire;
using testing_support::WaitUntil;
using testing_support::WithFaults;
using testing_support::ErrorReport;
using testing_support::RecordingFailures;
using testing_support::Reported;
using testing_support::SimInstrument;
using testing_support::SocketErrorReport;

// Replaces "{PORT}" by the PORT line expected for the simulator.
std::string Wire(std::string text, const std::string& portLine) {
  auto at = text.find("{PORT}");
  if (at != std::string::npos) text.replace(at, 6, portLine);
  return text;
}

struct LoginCase {
  const char* name;
  std::set<std::string> faults;
  bool loggedIn;
  const char* wire;  // what the server receives during Connect
  std::vector<Reported> reports;
};

void PrintTo(const LoginCase& c, std::ostream* out) { *out << c.name; }

class FtpLoginTest : public ::testing::TestWithParam<LoginCase> {};

TEST_P(FtpLoginTest, LoginSendsTheAccountAndDataPortAndReportsEveryFailure) {
  const LoginCase& c = GetParam();
  RecordingFailures failures;
  SimInstrument instrument(WithFaults(c.faults));
  const std::string portLine = ExpectedPortLine(instrument.address());
  const std::string wire = Wire(c.wire, portLine);

  CFtpComm ftp;

  ftp.SetFailureReporter(failures.Reporter());
  EXPECT_EQ(ftp.Connect(instrument.address().c_str()), c.loggedIn);
  // When replies are read one late, the server may not have read the last command yet.
  WaitUntil([&] { return instrument.sim().Received("ftp") == wire; });
  EXPECT_EQ(instrument.sim().Received("ftp"), wire);
  EXPECT_EQ(failures.Reports(), c.reports);

  // Quit says goodbye only after a complete login; it always succeeds, also twice.
  failures.Clear();
  EXPECT_TRUE(ftp.Quit());
  EXPECT_TRUE(ftp.Quit());
  const std::string all = wire + (c.loggedIn ? "QUIT\r\n" : "");
  WaitUntil([&] { return instrument.sim().Received("ftp") == all; });
  EXPECT_EQ(instrument.sim().Received("ftp"), all);
  EXPECT_TRUE(failures.Reports().empty());
}

const LoginCase kLoginCases[] = {
    {"Accepted", {}, true, "USER bramel\r\nPASS vellori38\r\n{PORT}", {}},
    {"UserAnswered230StillSendsPass", {"user-230"}, true,
     "USER bramel\r\nPASS vellori38\r\n{PORT}", {}},
    {"RepliesEndedByBareLineFeed", {"reply-bare-lf"}, true,
     "USER bramel\r\nPASS vellori38\r\n{PORT}", {}},
    // A "220-" greeting and its final "220 " line are one reply.
    {"MultiLineGreetingIsOneReply", {"greeting-multiline"}, true,
     "USER bramel\r\nPASS vellori38\r\n{PORT}", {}},
    {"Greeting421ClosesWithoutUser", {"greeting-421"}, false, "",
     ErrorReport("Error : 421 Service not available, closing control connection.")},
    {"UserRejectedClosesWithoutPass", {"reject-user"}, false, "USER bramel\r\n",
     ErrorReport("Error : 530 Login incorrect.")},
    {"User230ThenPassAnswered503", {"user-230", "reject-pass"}, false,
     "USER bramel\r\nPASS vellori38\r\n", ErrorReport("Error : 503 Bad sequence of commands.")},
    {"PassAnswered503", {"reject-pass"}, false, "USER bramel\r\nPASS vellori38\r\n",
     ErrorReport("Error : 503 Bad sequence of commands.")},
    {"PortRejected", {"reject-port"}, false, "USER bramel\r\nPASS vellori38\r\n{PORT}",
     ErrorReport("Error : 500 Illegal PORT command.")},
    {"StrayCarriageReturnDroppedFromShownReply", {"reject-port", "reply-stray-cr"}, false,
     "USER bramel\r\nPASS vellori38\r\n{PORT}", ErrorReport("Error : 500 Illegal PORT command.")},
    {"ServerClosesInsteadOfAnswering", {"close-on-pass"}, false,
     "USER bramel\r\nPASS vellori38\r\n", SocketErrorReport("Connection reset by peer. : Receive")},
};

INSTANTIATE_TEST_SUITE_P(Servers, FtpLoginTest, ::testing::ValuesIn(kLoginCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FtpConnectTest, RefusedControlPortIsShownWithItsContextAndQuitSendsNothing) {
  RecordingFailures failures;
  SimInstrument instrument(WithFaults({"ftp-refuse"}));
  CFtpComm ftp;
  ftp.SetFailureReporter(failures.Reporter());
  EXPECT_FALSE(ftp.Connect(instrument.address().c_str()));
  EXPECT_EQ(failures.Reports(), SocketErrorReport("Connection refused. : Connect"));
  failures.Clear();
  EXPECT_TRUE(ftp.Quit());
  EXPECT_TRUE(ftp.Quit());
  EXPECT_TRUE(failures.Reports().empty());
  EXPECT_TRUE(instrument.sim().Transcript().empty());
}

// A permanent refusal of PORT names the command line's way out only where the
// engineer can choose the port (the terminal front end) and the port announced is a
// privileged one, which is what a standard server refuses; the dialogs keep their text.
TEST(FtpConnectTest, RefusedLowDataPortIsAdvisedOnlyWhereThePortCanBeChosen) {
  const std::string advised = "Error : 500 Illegal PORT command.\n\n" + ftp::DataPortRefusedAdvice();
  const std::string plain = "Error : 500 Illegal PORT command.";
  const struct {
    const char* name;
    bool choosable;
    unsigned port;
    std::string shown;
  } rows[] = {
      {"dialog, port 20", false, 20, plain},
      {"command line, port 20", true, 20, advised},
      {"command line, port 1023", true, 1023, advised},
      {"command line, unprivileged port", true, 2121, plain},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingFailures failures;
    SimInstrument instrument(WithFaults({"reject-port"}));
    CFtpComm ftp;
    ftp.SetFailureReporter(failures.Reporter());
    ftp.SetDataPort(row.port);
    ftp.SetDataPortChoosable(row.choosable);
    EXPECT_FALSE(ftp.Connect(instrument.address().c_str()));
    EXPECT_EQ(failures.Reports(), ErrorReport(row.shown));
    EXPECT_TRUE(ftp.Quit());
  }
}

// One or more commands after a successful login.
struct CommandCase {
  const char* name;
  std::set<std::string> faults;
  std::function<std::vector<bool>(CFtpComm&)> run;
  std::vector<bool> results;
  const char* wire;  // received after the login
  std::vector<Reported> reports;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class FtpCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(FtpCommandTest, CommandIsSentAsOneLineAndItsReplyJudged) {
  const CommandCase& c = GetParam();
  RecordingFailures failures;
  SimInstrument instrument(WithFaults(c.faults));
  const std::string login = kLoginWire + ExpectedPortLine(instrument.address());
  CFtpComm ftp;
  ftp.SetFailureReporter(failures.Reporter());
  ASSERT_TRUE(ftp.Connect(instrument.address().c_str()));
  failures.Clear();

  EXPECT_EQ(c.run(ftp), c.results);
  WaitUntil([&] { return instrument.sim().Received("ftp") == login + c.wire; });
  EXPECT_EQ(instrument.sim().Received("ftp"), login + c.wire);
  EXPECT_EQ(failures.Reports(), c.reports);
}

const CommandCase kCommandCases[] = {
    {"TypeImage", {}, [](CFtpComm& f) { return std::vector<bool>{f.SetBinaryType()}; },
     {true}, "TYPE I\r\n", {}},
    {"TypeRejected", {"reject-type"},
     [](CFtpComm& f) { return std::vector<bool>{f.SetBinaryType()}; }, {false}, "TYPE I\r\n",
     ErrorReport("Error : 504 Command not implemented for that parameter.")},
    {"EmptyReplyIsPositive", {"type-empty-reply"},
     [](CFtpComm& f) { return std::vector<bool>{f.SetBinaryType()}; }, {true}, "TYPE I\r\n",
     {}},
    {"ChangeToDriveRoot", {}, [](CFtpComm& f) { return std::vector<bool>{f.ChangeDirectory("/F0:")}; },
     {true}, "CWD /F0:\r\n", {}},
    {"ChangeToMissingDirectory", {},
     [](CFtpComm& f) { return std::vector<bool>{f.ChangeDirectory("/F0:/NOPE")}; }, {false},
     "CWD /F0:/NOPE\r\n", ErrorReport("Error : 550 /F0:/NOPE: No such file or directory.")},
    {"CwdReplyWithLeadingBlanksShownStripped", {"reject-cwd"},
     [](CFtpComm& f) { return std::vector<bool>{f.ChangeDirectory("/F0:")}; }, {false},
     "CWD /F0:\r\n", ErrorReport("Error : 550 Requested action not taken.")},
    // After a two-line greeting every command still reads its own reply: TYPE gets
    // its refusal, CWD its success.
    {"MultiLineGreetingLeavesEachCommandItsOwnReply", {"greeting-multiline", "reject-type"},
     [](CFtpComm& f) {
       return std::vector<bool>{f.SetBinaryType(), f.ChangeDirectory("/F0:")};
     },
     {false, true}, "TYPE I\r\nCWD /F0:\r\n",
     ErrorReport("Error : 504 Command not implemented for that parameter.")},
    {"QuitRejectedStillEndsTheConnection", {"reject-quit"},
     [](CFtpComm& f) { return std::vector<bool>{f.Quit(), f.Quit()}; }, {true, true},
     "QUIT\r\n", ErrorReport("Error : 500 QUIT not accepted.")},
};

INSTANTIATE_TEST_SUITE_P(Commands, FtpCommandTest, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A login refused by a negative reply closes the control socket: a later command
// finds no socket at all.
TEST(FtpCommandAfterFailureTest, CommandOnAClosedConnectionFailsWithSendCommand) {
  for (const char* fault : {"greeting-421", "reject-user"}) {
    SCOPED_TRACE(fault);
    RecordingFailures failures;
    SimInstrument instrument(WithFaults({fault}));
    CFtpComm ftp;
    ftp.SetFailureReporter(failures.Reporter());
    ASSERT_FALSE(ftp.Connect(instrument.address().c_str()));
    failures.Clear();
    EXPECT_FALSE(ftp.SetBinaryType());
    EXPECT_EQ(failures.Reports(),
              SocketErrorReport("Socket operation on nonsocket. : Send Command"));
  }
}

}  // namespace
