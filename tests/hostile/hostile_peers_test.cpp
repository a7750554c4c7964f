// Hostile and unusual peers against a whole run of qvupgrade-cli (in-process, with
// the socket layer's bounds shortened to one second): small scripted instruments and
// FTP servers that send garbage, trickle a line, reset in mid-reply, never end a
// line, answer in several lines, let a third host race them to port 20, or never
// connect. Each row states the message the engineer sees, the exit status, and an
// upper bound (generous, far above what the shortened time-outs need) within which
// the run must end.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "app/cli/cli_run.h"
#include "app/cli/cli_options.h"
#include "ftp/ftp_comm.h"
#include "platform/os_version.h"
#include "platform/thread.h"
#include "tests/support/recording_failures.h"
#include "tests/support/scripted_peer.h"
#include "tests/support/test_helpers.h"

namespace {

using testing_support::FtpPeerLog;
using testing_support::FtpScript;
using testing_support::ReadCommandLine;
using testing_support::ScriptedPeer;
using testing_support::TempDir;

// Sends `text` a byte at a time, `pauseMs` apart, for as long as the client reads.
void Trickle(platform::Socket& s, char byte, int pauseMs) {
  while (s.SendAll(&byte, 1)) platform::SleepMs(pauseMs);
}

// Sends one block of `byte`s after another for as long as the client reads.
void Flood(platform::Socket& s, char byte) {
  const std::string block(64 * 1024, byte);
  while (s.SendAll(block)) {
  }
}

// The instrument's command port by script: serves one connection after another (the
// checks use one each, the run one more), answering the queries as a QV450 does
// unless `answer` takes the query: it gets the connection, the query and how many
// catalog queries came before, and returns true when it has dealt with it.
using Answer = std::function<bool(platform::Socket&, const std::string&, int catalogs)>;

class ScriptedInstrument {
 public:
  explicit ScriptedInstrument(Answer answer) : answer_(std::move(answer)) {
    for (int attempt = 0; attempt < 50 && !listener_.IsOpen(); ++attempt) {
      address_ = testing_support::UnusedLoopbackAddress();
      if (!listener_.Bind(address_, 5000) || !listener_.Listen(4)) listener_.Close();
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedInstrument() {
    stop_ = true;
    thread_.join();
  }
  const std::string& address() const { return address_; }

 private:
  void Serve() {
    int catalogs = 0;
    platform::Socket connection;
    while (listener_.Accept(connection, &stop_)) {
      while (auto command = ReadCommandLine(connection)) {
        const std::string& c = *command;
        if (answer_ && answer_(connection, c, catalogs)) {
          if (c == "mmem:cat?") ++catalogs;
          continue;
        }
        if (c == "*IDN?") connection.SendAll("ZEMI/KORVALDEN,QV450,100245,5.60\r\n");
        if (c == "*OPT?") connection.SendAll("\"CPU:0:MAIN:5.6\",\"MEM:64MB\"\r\n");
        if (c == "mmem:cat?") {
          // Every folder lists the package's one file and its folder SUB, so the
          // folder is found (or, once made, confirmed) and the read-back finds the file.
          connection.SendAll(
              "12000000,20000000,\"A.BIN,BIN,50000\",\"SUB/\",\"SYSTEM/\"\r\n");
          ++catalogs;
        }
      }
      connection.Close();
    }
  }
  Answer answer_;
  std::string address_;
  platform::Socket listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct HostileCase {
  const char* name;
  Answer instrument;                                // nullptr: a well-behaved one
  std::function<void(FtpScript&)> ftp;              // set: the FTP path with this server
  std::function<void(const std::string&, std::uint16_t)> race;  // a third host at port 20
  std::string message;                              // found on standard error
  int exitStatus;
  int boundSeconds;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostilePeerTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostilePeerTest, RunEndsWithTheMessageAndStatusWithinTheBound) {
  const HostileCase& c = GetParam();
  testing_support::TimeoutsGuard restore;
  platform::Timeouts shortened;
  shortened.connect = std::chrono::milliseconds(1000);
  shortened.io = std::chrono::milliseconds(1000);
  shortened.accept = std::chrono::milliseconds(1000);
  platform::SetTimeouts(shortened);

  TempDir package;
  package.Write("Target/SUB/A.BIN", testing_support::PatternBytes(50000, 4));
  ScriptedInstrument instrument(c.instrument);
  FtpScript script;
  if (c.ftp) c.ftp(script);
  script.beforeDataConnection = c.race;
  FtpPeerLog log;
  std::unique_ptr<ScriptedPeer> ftpServer;
  if (c.ftp) {
    const std::string own = instrument.address();
    ftpServer = std::make_unique<ScriptedPeer>(
        kFtpControlPort,
        [&script, &log, own](platform::Socket& control) {
          testing_support::ServeFtpScript(control, script, own, log);
        },
        own);
  }

  std::string error;
  const std::string transfer = c.ftp ? "ftp" : "block";
  std::vector<const char*> argv{"qvupgrade-cli", "--ip", instrument.address().c_str(),
                                "--package", package.path().c_str(), "--transfer",
                                transfer.c_str()};
  auto options = cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), error);
  ASSERT_TRUE(options) << error;
  std::ostringstream out, err;
  const auto started = std::chrono::steady_clock::now();
  const int status = cli::RunCopy(*options, out, err, false);
  const auto took = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(status, c.exitStatus) << "stdout:\n" << out.str() << "stderr:\n" << err.str();
  EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
  EXPECT_LT(took, std::chrono::seconds(c.boundSeconds));
  if (ftpServer) ftpServer->Join();
}

// Answers the identity query with `reply` and nothing else.
Answer OnIdentity(std::function<void(platform::Socket&)> reply) {
  return [reply](platform::Socket& s, const std::string& command, int) {
    if (command != "*IDN?") return false;
    reply(s);
    return true;
  };
}

// Leaves the catalog query after the checks' own unanswered: the folder check of the
// tree transfer times out, and the folder is made anyway. Later catalogs (the
// read-back after the files) are answered.
bool SilentFolderCheck(platform::Socket&, const std::string& command, int catalogs) {
  return command == "mmem:cat?" && catalogs == 1;
}

const HostileCase kCases[] = {
    {"GarbageIdentity",
     OnIdentity([](platform::Socket& s) { s.SendAll(std::string("\x01\xff\x7f garbage\x02\r\n")); }),
     nullptr, nullptr, "This instrument is not a QV450", 1, 20},
    {"TricklingIdentity", OnIdentity([](platform::Socket& s) { Trickle(s, 'Z', 200); }), nullptr,
     nullptr, "Connection timed out.", 1, 20},
    {"ResetInMidReply",
     OnIdentity([](platform::Socket& s) {
       s.SendAll("ZEMI/KORV");
       s.Abort();
     }),
     nullptr, nullptr, "Connection reset by peer.", 1, 20},
    {"EndlessIdentityLine", OnIdentity([](platform::Socket& s) { Flood(s, 'Z'); }), nullptr,
     nullptr, "Message too long.", 1, 20},
    {"FolderCheckFailsButTheRunCompletes", SilentFolderCheck,
     [](FtpScript&) {}, nullptr, "Connection timed out.", 3, 30},
    {"MultiLineFtpReplies", nullptr,
     [](FtpScript& s) {
       s.greeting = "220-Welcome.\r\n220-Second line.\r\n220 Ready.\r\n";
       s.replies["PASS"] = "230-Welcome back.\r\n230 Logged in.\r\n";
       s.storCompletion = "226-Transfer complete.\r\n226 1 file stored.\r\n";
     },
     nullptr, "Copy successfully completed !", 0, 20},
    {"RefusedFileAfterAMultiLineGreeting", nullptr,
     [](FtpScript& s) {
       s.greeting = "220-Welcome.\r\n220 Ready.\r\n";
       s.storCompletion = "451 Local error.\r\n";
     },
     nullptr, "Error : 451 Local error.", 1, 20},
    {"EndlessFtpReply", nullptr,
     [](FtpScript& s) { s.greeting = "220-" + std::string(200 * 1024, 'x') + "\r\n"; }, nullptr,
     "Message too long. : Receive", 1, 20},
    {"EndlessMultiLineFtpReply", nullptr,
     [](FtpScript& s) {
       s.greeting = "220-Welcome.\r\n";
       for (int i = 0; i < 20000; ++i) s.greeting += "220-more\r\n";
     },
     nullptr, "Message too long. : Receive", 1, 20},
    {"ForeignDataPeerGetsNothing", nullptr, [](FtpScript&) {},
     [](const std::string& host, std::uint16_t port) {
       platform::Socket intruder;
       std::string got;
       if (intruder.Bind(testing_support::UnusedLoopbackAddress(), 0) &&
           intruder.Connect(host, port))
         testing_support::DrainUntilEnd(intruder, got);
       if (!got.empty()) ADD_FAILURE() << "a third host received " << got.size() << " bytes";
     },
     "Copy successfully completed !", 0, 20},
    {"ServerNeverConnects", nullptr, [](FtpScript& s) { s.storConnects = false; }, nullptr,
     "Error: cannot Accept", 1, 20},
};

INSTANTIATE_TEST_SUITE_P(Peers, HostilePeerTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A server whose reply trickles in, line by line, each line in time: the reply as a
// whole has one deadline.
TEST(HostileFtpTest, TricklingMultiLineReplyEndsAtTheReplysDeadline) {
  testing_support::TimeoutsGuard restore;
  platform::Timeouts shortened;
  shortened.io = std::chrono::milliseconds(1000);
  platform::SetTimeouts(shortened);
  testing_support::RecordingFailures failures;
  ScriptedPeer server(kFtpControlPort, [](platform::Socket& s) {
    s.SendAll("220-Welcome.\r\n");
    while (s.SendAll("220-still here\r\n")) platform::SleepMs(300);
  });
  CFtpComm ftp;
  ftp.SetFailureReporter(failures.Reporter());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(ftp.Connect(server.address().c_str()));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(failures.Texts(), std::vector<std::string>{"Connection timed out. : Receive"});
}

}  // namespace
