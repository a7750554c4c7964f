#include "instrument/tcp_comm.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "tests/instrument/channel_helpers.h"
#include "tests/support/recording_failures.h"
#include "tests/support/scripted_peer.h"
#include "tests/support/sim_fixture.h"

namespace {

using testing_support::ErrorReport;
using testing_support::LoopbackPeer;
using testing_support::RecordingFailures;
using testing_support::SimInstrument;
using testing_support::SocketErrorReport;
using testing_support::TimeoutsGuard;

using testing_support::WithFault;

// The bytes the simulator received on all command-port connections.
std::string Wire(SimInstrument& instrument) { return instrument.sim().Received("command"); }

// ---------------------------------------------------------------- Connect

TEST(CTCPCommConnect, ConnectsAndRecordsTheAddress) {
  SimInstrument instrument;
  RecordingFailures failures;
  CTCPComm tcp;
  tcp.SetFailureReporter(failures.Reporter());
  ASSERT_TRUE(tcp.Connect(instrument.address()));
  EXPECT_TRUE(tcp.m_bConnected);
  EXPECT_EQ(tcp.m_strHostAddress, instrument.address());
  EXPECT_TRUE(failures.Reports().empty());
}

TEST(CTCPCommConnect, AlreadyConnectedIgnoresTheNewAddress) {
  SimInstrument instrument;
  SimInstrument other;
  RecordingFailures failures;
  CTCPComm tcp;
  tcp.SetFailureReporter(failures.Reporter());
  ASSERT_TRUE(tcp.Connect(instrument.address()));
  failures.Clear();
  EXPECT_TRUE(tcp.Connect(other.address()));
  EXPECT_EQ(tcp.m_strHostAddress, instrument.address());
  EXPECT_TRUE(failures.Reports().empty());
  // Still the first connection: a query goes to the first instrument.
  ASSERT_TRUE(tcp.SendCommand("*IDN?"));
  std::string line;
  ASSERT_TRUE(tcp.ReadLine(line));
  EXPECT_EQ(instrument.sim().Transcript().size(), 1u);
  EXPECT_TRUE(other.sim().Transcript().empty());
}

TEST(CTCPCommConnect, FailuresReportCannotConnect) {
  const struct {
    const char* name;
    std::string address;
  } rows[] = {
      {"nothing listens (refused)", testing_support::UnusedLoopbackAddress()},
      {"name not resolved", "no-such-host.invalid"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingFailures failures;
    CTCPComm tcp;
    tcp.SetFailureReporter(failures.Reporter());
    EXPECT_FALSE(tcp.Connect(row.address));
    EXPECT_FALSE(tcp.m_bConnected);
    // The address is taken even though the attempt fails.
    EXPECT_EQ(tcp.m_strHostAddress, row.address);
    EXPECT_EQ(failures.Reports(), ErrorReport("Cannot connect to \"" + row.address + "\""));
  }
}

TEST(CTCPCommConnect, RefusedInstrumentCanBeTriedAgain) {
  sim::Options options;
  options.faults.insert("refuse");
  SimInstrument refusing(options);
  RecordingFailures failures;
  CTCPComm tcp;
  tcp.SetFailureReporter(failures.Reporter());
  EXPECT_FALSE(tcp.Connect(refusing.address()));
  SimInstrument instrument;
  EXPECT_TRUE(tcp.Connect(instrument.address()));
  EXPECT_EQ(failures.Texts(),
            std::vector<std::string>{"Cannot connect to \"" + refusing.address() + "\""});
}

#ifndef _WIN32  // Windows has no descriptor limit to run out of.
// Runs in a child process: with no descriptor left, the socket cannot be created.
void ConnectWithoutDescriptors() {
  RecordingFailures failures;
  rlimit none{0, 0};
  setrlimit(RLIMIT_NOFILE, &none);
  CTCPComm tcp;
  tcp.SetFailureReporter(failures.Reporter());
  const bool connected = tcp.Connect("127.0.0.1");
  const bool asExpected = !connected && !tcp.m_bConnected &&
                          failures.Reports() == ErrorReport("Cannot create Socket.");
  std::_Exit(asExpected ? 0 : 1);
}

TEST(CTCPCommConnectDeathTest, SocketThatCannotBeCreated) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' own checks need file descriptors (they probe memory through a pipe).
  GTEST_SKIP() << "cannot run without file descriptors under a sanitizer";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ConnectWithoutDescriptors(), testing::ExitedWithCode(0), "");
}
#endif

// ---------------------------------------------------------------- Send

TEST(CTCPCommSend, CommandsGoOutWithCrLfAndNothingElse) {
  SimInstrument instrument;
  RecordingFailures failures;
  CTCPComm tcp;
  tcp.SetFailureReporter(failures.Reporter());
  ASSERT_TRUE(tcp.Connect(instrument.address()));
  EXPECT_TRUE(tcp.SendCommand("*IDN?"));
  std::string line;
  ASSERT_TRUE(tcp.ReadLine(line));  // the answer shows that the command has arrived
  EXPECT_EQ(Wire(instrument), "*IDN?\r\n");
  EXPECT_EQ(Wire(instrument).size(), 7u);

  // An empty command is CR LF alone; SendString adds nothing to its text.
  EXPECT_TRUE(tcp.SendCommand(""));
  EXPECT_TRUE(tcp.SendString("*OPT"));
  EXPECT_TRUE(tcp.SendCommand("?"));
  ASSERT_TRUE(tcp.ReadLine(line));
  EXPECT_EQ(Wire(instrument), "*IDN?\r\n\r\n*OPT?\r\n");
  EXPECT_TRUE(failures.Reports().empty());
}

// The typed queries send their command line and read its one answer line each, so
// that a caller never spells a command.
TEST(CTCPCommQueries, IdentityAndOptionsAskTheirQueryAndReadItsAnswer) {
  sim::Options options;
  options.idn = "ZEMI/KORVALDEN,QV450,7,6.10";
  options.version = "6.1";
  SimInstrument instrument(options);
  RecordingFailures failures;
  CTCPComm tcp;
  tcp.SetFailureReporter(failures.Reporter());
  ASSERT_TRUE(tcp.Connect(instrument.address()));
  std::string identity, installed;
  ASSERT_TRUE(tcp.QueryIdentity(identity));
  ASSERT_TRUE(tcp.QueryOptions(installed));
  EXPECT_EQ(identity, options.idn);
  EXPECT_NE(installed.find("6.1"), std::string::npos) << installed;
  EXPECT_EQ(Wire(instrument), "*IDN?\r\n*OPT?\r\n");
  EXPECT_TRUE(failures.Reports().empty());
}

TEST(CTCPCommSend, NotConnectedFailsSilentlyAndSendsNothing) {
  SimInstrument instrument;
  RecordingFailures failures;
  CTCPComm tcp;
  tcp.SetFailureReporter(failures.Reporter());
  EXPECT_FALSE(tcp.SendCommand("*IDN?"));
  EXPECT_FALSE(tcp.SendString("x"));
  ASSERT_TRUE(tcp.Connect(instrument.address()));
  tcp.Disconnect();
  EXPECT_FALSE(tcp.SendCommand("*IDN?"));
  EXPECT_TRUE(failures.Reports().empty());
  EXPECT_EQ(Wire(instrument), "");
}

TEST(CTCPCommSend, FailedSendReportsTheSocketErrorAndDisconnects) {
  SimInstrument instrument(WithFault("reset-after-command"));
  RecordingFailures failures;
  CTCPComm tcp;
  tcp.SetFailureReporter(failures.Reporter());
  ASSERT_TRUE(tcp.Connect(instrument.address()));
  ASSERT_TRUE(tcp.SendCommand("*IDN?"));
  std::string line;
  // The reset arrives as the answer; the object still counts as connected...
  EXPECT_FALSE(tcp.ReadLine(line));
  EXPECT_TRUE(tcp.m_bConnected);
  failures.Clear();
  // ...until a send on the dead connection fails.
  EXPECT_FALSE(tcp.SendCommand("*OPT?"));
  EXPECT_FALSE(tcp.m_bConnected);
  EXPECT_EQ(failures.Reports(), SocketErrorReport("Connection reset by peer."));
}

// A peer that closes while a long send is under way must not end the process with a
// broken-pipe signal: the send fails like any other.
TEST(CTCPCommSend, PeerClosingDuringASendDoesNotKillTheProcess) {
  LoopbackPeer peer([](platform::Socket& connection) { connection.Close(); });
  RecordingFailures failures;
  CTCPComm tcp;
  tcp.SetFailureReporter(failures.Reporter());
  ASSERT_TRUE(tcp.Connect(peer.address()));
  EXPECT_FALSE(tcp.SendString(std::string(16 << 20, 'x')));
  EXPECT_FALSE(tcp.m_bConnected);
  EXPECT_EQ(failures.Reports(), SocketErrorReport("Connection reset by peer."));
}

// ---------------------------------------------------------------- ReadLine

struct ReadCase {
  const char* name;
  std::string sent;                // the peer's bytes
  bool oneBytePerSend;             // sent as single-byte pieces
  std::vector<std::string> lines;  // what successive ReadLine calls return
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadLineTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadLineTest, AssemblesLines) {
  const ReadCase& c = GetParam();
  LoopbackPeer peer([&c](platform::Socket& connection) {
    if (c.oneBytePerSend) {
      for (char b : c.sent) connection.SendAll(&b, 1);
    } else {
      connection.SendAll(c.sent);
    }
    char b;
    connection.ReceiveByte(b);  // keep the connection until the client closes it
  });
  RecordingFailures failures;
  CTCPComm tcp;
  tcp.SetFailureReporter(failures.Reporter());
  ASSERT_TRUE(tcp.Connect(peer.address()));
  for (const auto& expected : c.lines) {
    std::string line = "previous";
    ASSERT_TRUE(tcp.ReadLine(line));
    EXPECT_EQ(line, expected);
  }
  EXPECT_TRUE(failures.Reports().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLineTest,
    testing::Values(
        ReadCase{"CrLf", "abc\r\n", false, {"abc"}}, ReadCase{"LfOnly", "abc\n", false, {"abc"}},
        ReadCase{"EmptyLine", "\r\n", false, {""}}, ReadCase{"CrInside", "a\rb\n", false, {"ab"}},
        ReadCase{"ZeroByteDropped", std::string("a\0b\r\n", 5), false, {"ab"}},
        ReadCase{"OneBytePerPiece", "ZEMI/KORVALDEN,QV450\r\n", true, {"ZEMI/KORVALDEN,QV450"}},
        ReadCase{"TwoLinesInOnePiece", "first\r\nsecond\n", false, {"first", "second"}},
        ReadCase{"TwoLinesByteByByte", "first\nsecond\r\n", true, {"first", "second"}},
        ReadCase{"LongestLineAccepted",
                 std::string(kMaxAnswerLine, 'x') + "\n",
                 false,
                 {std::string(kMaxAnswerLine, 'x')}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(CTCPCommReadLine, NotConnectedEmptiesTheLineSilently) {
  RecordingFailures failures;
  CTCPComm tcp;
  tcp.SetFailureReporter(failures.Reporter());
  std::string line = "old";
  EXPECT_FALSE(tcp.ReadLine(line));
  EXPECT_EQ(line, "");
  EXPECT_TRUE(failures.Reports().empty());
}

struct ReadFailure {
  const char* name;
  std::string fault;  // simulator fault, or "" for a peer that sends `flood` then LF
  const char* shown;
  char flood = 'y';   // the byte of the over-long line
  // Instead of the flood: a short line whose bytes come one every 50 ms, so that no
  // single wait reaches the stall bound but the whole line takes ten times as long.
  bool trickle = false;
};

void PrintTo(const ReadFailure& c, std::ostream* os) { *os << c.name; }

class ReadLineFailureTest : public testing::TestWithParam<ReadFailure> {};

// Every failed read shows the socket error box, returns FALSE, keeps the caller's
// string and leaves the object connected (a later Connect does not reconnect).
TEST_P(ReadLineFailureTest, ShowsTheErrorAndKeepsTheCallersLine) {
  const ReadFailure& c = GetParam();
  // The channel's own bound (as a run passes it down), not the process's.
  platform::Timeouts shortWait = platform::GetTimeouts();
  shortWait.io = std::chrono::milliseconds(300);

  std::unique_ptr<SimInstrument> instrument;
  std::unique_ptr<LoopbackPeer> peer;
  std::string address;
  if (c.fault.empty()) {
    peer = std::make_unique<LoopbackPeer>([&c](platform::Socket& connection) {
      char b = 0;
      while (b != '\n' && connection.ReceiveByte(b) == 1) {
      }
      if (c.trickle) {
        for (int i = 0; i < 60 && connection.SendAll("x", 1); ++i) platform::SleepMs(50);
        connection.SendAll("\n", 1);
      } else {
        connection.SendAll(std::string(kMaxAnswerLine + 1, c.flood) + "\n");
      }
      connection.ReceiveByte(b);  // until the client closes
    });
    address = peer->address();
  } else {
    instrument = std::make_unique<SimInstrument>(WithFault(c.fault));
    address = instrument->address();
  }
  RecordingFailures failures;
  CTCPComm tcp;
  tcp.SetFailureReporter(failures.Reporter());
  tcp.SetTimeouts(shortWait);
  ASSERT_TRUE(tcp.Connect(address));
  ASSERT_TRUE(tcp.SendCommand("*IDN?"));
  failures.Clear();
  std::string line = "kept";
  EXPECT_FALSE(tcp.ReadLine(line));
  EXPECT_EQ(line, "kept");
  EXPECT_EQ(failures.Reports(), SocketErrorReport(c.shown));
  EXPECT_TRUE(tcp.m_bConnected);
  failures.Clear();
  EXPECT_TRUE(tcp.Connect(address));
  EXPECT_TRUE(failures.Reports().empty());
  if (instrument) {
    EXPECT_EQ(instrument->sim().Transcript().size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ReadLineFailureTest,
    testing::Values(ReadFailure{"PeerClosesMidLine", "close-mid-line", "Connection reset by peer."},
                    ReadFailure{"PeerResets", "reset-after-command", "Connection reset by peer."},
                    ReadFailure{"PeerNeverAnswers", "silent", "Connection timed out."},
                    ReadFailure{"LineLongerThanTheLimit", "", "Message too long."},
                    // Dropped bytes still count: a peer sending only CRs or zero
                    // bytes must not keep the read going without end.
                    ReadFailure{"EndlessCarriageReturns", "", "Message too long.", '\r'},
                    ReadFailure{"EndlessZeroBytes", "", "Message too long.", '\0'},
                    // The stall bound holds for the line as a whole, not per byte.
                    ReadFailure{"TricklingLine", "", "Connection timed out.", 'x', true}),
    [](const testing::TestParamInfo<ReadFailure>& info) { return info.param.name; });

// ---------------------------------------------------------------- Disconnect

TEST(CTCPCommDisconnect, ClosesAndAllowsANewConnection) {
  SimInstrument instrument;
  RecordingFailures failures;
  CTCPComm never;
  EXPECT_TRUE(never.Disconnect());
  EXPECT_FALSE(never.m_bConnected);

  CTCPComm tcp;

  tcp.SetFailureReporter(failures.Reporter());
  ASSERT_TRUE(tcp.Connect(instrument.address()));
  EXPECT_TRUE(tcp.Disconnect());
  EXPECT_FALSE(tcp.m_bConnected);
  ASSERT_TRUE(tcp.Connect(instrument.address()));
  ASSERT_TRUE(tcp.SendCommand("*IDN?"));
  std::string line;
  ASSERT_TRUE(tcp.ReadLine(line));
  EXPECT_EQ(line, sim::Options{}.idn);
  EXPECT_EQ(instrument.sim().Transcript().size(), 2u);
  EXPECT_TRUE(failures.Reports().empty());
}

// ---------------------------------------------------------------- Directory commands

struct SubdirCase {
  const char* name;
  std::vector<std::string> folders;  // on the drive
  std::vector<std::string> files;    // on the drive
  std::string parent;
  std::string wanted;
  int expected;
};

void PrintTo(const SubdirCase& c, std::ostream* os) { *os << c.name; }

class SubdirectoryExistsTest : public testing::TestWithParam<SubdirCase> {};

TEST_P(SubdirectoryExistsTest, LooksForTheQuotedFolderEntry) {
  const SubdirCase& c = GetParam();
  SimInstrument instrument;
  for (const auto& f : c.folders) std::filesystem::create_directories(instrument.OnDrive(f));
  for (const auto& f : c.files) std::ofstream(instrument.OnDrive(f)) << "data";
  RecordingFailures failures;
  CTCPComm tcp;
  tcp.SetFailureReporter(failures.Reporter());
  ASSERT_TRUE(tcp.Connect(instrument.address()));
  EXPECT_EQ(tcp.SubdirectoryExists(c.parent, c.wanted.c_str()), c.expected);
  EXPECT_EQ(Wire(instrument), "mmem:cdir \"" + c.parent + "\"\r\nmmem:cat?\r\n");
  EXPECT_TRUE(failures.Reports().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SubdirectoryExistsTest,
    testing::Values(SubdirCase{"FolderPresent", {"SYSTEM"}, {}, "/F0:/", "SYSTEM", 1},
                    SubdirCase{"FileOfThatNameIsNoFolder", {}, {"SYSTEM"}, "/F0:/", "SYSTEM", 0},
                    // The drive does not tell upper from lower case.
                    SubdirCase{"OtherCaseIsTheSameFolder", {"system"}, {}, "/F0:/", "SYSTEM", 1},
                    SubdirCase{"PrefixOfALongerName", {"SIGNAL"}, {}, "/F0:/", "SIG", 0},
                    SubdirCase{"SuffixOfALongerName", {"SIGNAL"}, {}, "/F0:/", "NAL", 0},
                    SubdirCase{"Missing", {"KMR5"}, {}, "/F0:/", "KNR5", 0},
                    SubdirCase{"InASubfolder", {"KMR5/SIGNAL"}, {}, "/F0:/KMR5/", "SIGNAL", 1},
                    SubdirCase{
                        "OnlyInTheCurrentFolder", {"KMR5/SIGNAL"}, {}, "/F0:/", "SIGNAL", 0}),
    [](const testing::TestParamInfo<SubdirCase>& info) { return info.param.name; });

// A folder of thousands of entries is listed on one catalog line far longer than any
// other answer may be; it is read, not refused as too long.
// The round trip of every answered query goes into the run's list: the identity and
// a catalog, each no shorter than the instrument's answer delay; a file read back
// (a block, a transfer) and commands without an answer add none.
TEST(CTCPCommRoundTrips, EveryAnsweredQueryIsTimedAndNothingElse) {
  constexpr auto kDelay = std::chrono::milliseconds(60);
  sim::Options options;
  options.answerDelay = kDelay;
  SimInstrument instrument(options);
  std::ofstream(instrument.OnDrive("A.BIN"), std::ios::binary) << "contents";
  RecordingFailures failures;
  auto roundTrips = std::make_shared<QueryRoundTrips>();
  CTCPComm tcp;
  tcp.SetFailureReporter(failures.Reporter());
  tcp.SetRoundTrips(roundTrips);
  ASSERT_TRUE(tcp.Connect(instrument.address()));
  std::string line;
  ASSERT_TRUE(tcp.SendCommand("*IDN?") && tcp.ReadLine(line));
  ASSERT_TRUE(tcp.ReadCatalog("/F0:/", line));
  EXPECT_EQ(tcp.ReadFileBack("/F0:/A.BIN", [](const char*, std::size_t) { return true; }).status,
            ReadBackStatus::kRead);
  ASSERT_EQ(tcp.MakeDirectory("/F0:", "NEW"), 1);
  ASSERT_EQ(roundTrips->size(), 2u);
  for (const auto& roundTrip : *roundTrips) EXPECT_GE(roundTrip, kDelay);
  EXPECT_TRUE(failures.Reports().empty());
}

// A read-back leaves the command connection in step only when its answer was one
// definite-length block read whole, followed by its line end alone. After any other
// answer the connection refuses the next command until it is made anew, so that no
// byte of that answer is ever read as the answer to a later query.
TEST(CTCPCommReadBack, AnythingButOneWholeBlockLeavesTheConnectionToBeMadeAnew) {
  struct Row {
    const char* name;
    std::string answer;  // to "mmem:data?", as sent
    ReadBackStatus status;
    bool inStep;
    std::uint64_t received;
  } rows[] = {
      {"one block and its line end", "#15alpha\n", ReadBackStatus::kRead, true, 5},
      {"one block and CR LF", "#15alpha\r\n", ReadBackStatus::kRead, true, 5},
      {"indefinite block of several lines", "#0alpha\nbravo\n\n", ReadBackStatus::kNotBlock,
       false, 0},
      {"a letter for the digit count", "#A5alpha\n", ReadBackStatus::kNotBlock, false, 0},
      {"an unasked line behind the block", "#15alpha\n0,\"No error\"\n", ReadBackStatus::kRead,
       false, 5},
      {"an error line", "-256,\"File name not found\"\n", ReadBackStatus::kNotBlock, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    LoopbackPeer peer([&r](platform::Socket& connection) {
      while (auto command = testing_support::ReadCommandLine(connection)) {
        if (command->rfind("mmem:data?", 0) == 0 && !connection.SendAll(r.answer)) return;
        if (*command == "*IDN?" && !connection.SendAll("ZEMI/KORVALDEN,QV450,1,5.60\n")) return;
      }
    });
    RecordingFailures failures;
    CTCPComm tcp;
    tcp.SetFailureReporter(failures.Reporter());
    ASSERT_TRUE(tcp.Connect(peer.address()));
    std::string got;
    const ReadBackResult result = tcp.ReadFileBack("/F0:/A.BIN", [&got](const char* d, std::size_t n) {
      got.append(d, n);
      return true;
    });
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.inStep, r.inStep);
    EXPECT_EQ(result.received, r.received);
    EXPECT_EQ(tcp.MustRenew(), !r.inStep);
    std::string identity;
    EXPECT_EQ(tcp.QueryIdentity(identity), r.inStep) << identity;
    if (r.inStep) {
      EXPECT_EQ(identity, "ZEMI/KORVALDEN,QV450,1,5.60");
      EXPECT_TRUE(failures.Reports().empty());
    } else {
      EXPECT_EQ(identity, "") << "nothing was asked";
      EXPECT_EQ(failures.Reports().size(), 1u) << "the refused command is reported";
    }
    tcp.Disconnect();
    EXPECT_FALSE(tcp.MustRenew()) << "a closed connection is made anew by the next Connect";
  }
}

TEST(CTCPCommDirectories, CatalogLongerThanOtherAnswersIsRead) {
  std::string catalog = "12000000,20000000";
  for (int i = 0; i < 10000; ++i) catalog += ",\"F" + std::to_string(100000 + i) + "/\"";
  catalog += ",\"SYSTEM/\"";
  ASSERT_GT(catalog.size(), kMaxAnswerLine);
  LoopbackPeer peer([&catalog](platform::Socket& connection) {
    while (auto command = testing_support::ReadCommandLine(connection))
      if (*command == "mmem:cat?" && !connection.SendAll(catalog + "\r\n")) return;
  });
  RecordingFailures failures;
  CTCPComm tcp;
  tcp.SetFailureReporter(failures.Reporter());
  ASSERT_TRUE(tcp.Connect(peer.address()));
  EXPECT_EQ(tcp.SubdirectoryExists("/F0:/", "SYSTEM"), 1);
  EXPECT_EQ(tcp.SubdirectoryExists("/F0:/", "KMR5"), 0);
  EXPECT_TRUE(failures.Reports().empty());
}

TEST(CTCPCommDirectories, OnlyTheCatalogQueryMayBringALongAnswer) {
  struct Row {
    const char* command;
    std::size_t limit;
  } rows[] = {
      {"mmem:cat?", kMaxCatalogLine}, {"MMEM:CAT?", kMaxCatalogLine},
      {"  mmem:cat?", kMaxCatalogLine}, {"*IDN?", kMaxAnswerLine},
      {"*OPT?", kMaxAnswerLine},        {"mmem:cdir \"/F0:/\"", kMaxAnswerLine},
      {"mmem:cat", kMaxAnswerLine},      {"mmem:cat?x", kMaxAnswerLine},
      {"", kMaxAnswerLine},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    EXPECT_EQ(AnswerLineLimit(r.command), r.limit);
  }
}

TEST(CTCPCommDirectories, CatalogWithOneCommaFindsNothingWithoutComplaint) {
  SimInstrument instrument(WithFault("no-catalog-comma"));
  std::filesystem::create_directories(instrument.OnDrive("SYSTEM"));
  RecordingFailures failures;
  CTCPComm tcp;
  tcp.SetFailureReporter(failures.Reporter());
  ASSERT_TRUE(tcp.Connect(instrument.address()));
  EXPECT_EQ(tcp.SubdirectoryExists("/F0:/", "SYSTEM"), 0);
  EXPECT_TRUE(failures.Reports().empty());
}

TEST(CTCPCommDirectories, FailedCatalogReadAnswersZero) {
  SimInstrument instrument(WithFault("close-mid-line"));
  std::filesystem::create_directories(instrument.OnDrive("SYSTEM"));
  RecordingFailures failures;
  CTCPComm tcp;
  tcp.SetFailureReporter(failures.Reporter());
  ASSERT_TRUE(tcp.Connect(instrument.address()));
  EXPECT_EQ(tcp.SubdirectoryExists("/F0:/", "SYSTEM"), 0);
  EXPECT_EQ(failures.Reports(), SocketErrorReport("Connection reset by peer."));
}

TEST(CTCPCommDirectories, MakeDirectoryAddressesTheRootWithASlash) {
  SimInstrument instrument;
  RecordingFailures failures;
  CTCPComm tcp;
  tcp.SetFailureReporter(failures.Reporter());
  ASSERT_TRUE(tcp.Connect(instrument.address()));
  EXPECT_EQ(tcp.MakeDirectory("/F0:", "FLEX"), 1);
  EXPECT_EQ(tcp.MakeDirectory("/F0:/FLEX", "SUB"), 1);
  EXPECT_EQ(tcp.MakeDirectory("/F0:/", "KMR5"), 1);
  // A directory that exists already is no failure: the answer is not read.
  EXPECT_EQ(tcp.MakeDirectory("/F0:", "FLEX"), 1);
  // The catalog answer also shows that every command before it has been carried out.
  EXPECT_EQ(tcp.SubdirectoryExists("/F0:/FLEX/", "SUB"), 1);
  EXPECT_EQ(Wire(instrument),
            "mmem:cdir \"/F0:/\"\r\nmmem:mdir \"FLEX\"\r\n"
            "mmem:cdir \"/F0:/FLEX\"\r\nmmem:mdir \"SUB\"\r\n"
            "mmem:cdir \"/F0:/\"\r\nmmem:mdir \"KMR5\"\r\n"
            "mmem:cdir \"/F0:/\"\r\nmmem:mdir \"FLEX\"\r\n"
            "mmem:cdir \"/F0:/FLEX/\"\r\nmmem:cat?\r\n");
  EXPECT_TRUE(std::filesystem::is_directory(instrument.OnDrive("FLEX/SUB")));
  EXPECT_TRUE(std::filesystem::is_directory(instrument.OnDrive("KMR5")));
  EXPECT_TRUE(failures.Reports().empty());
}

TEST(CTCPCommDirectories, NotConnectedSendsNothing) {
  SimInstrument instrument;
  RecordingFailures failures;
  CTCPComm tcp;
  tcp.SetFailureReporter(failures.Reporter());
  EXPECT_EQ(tcp.SubdirectoryExists("/F0:/", "SYSTEM"), 0);
  EXPECT_EQ(tcp.MakeDirectory("/F0:", "FLEX"), 0);
  EXPECT_TRUE(failures.Reports().empty());
  EXPECT_TRUE(instrument.sim().Transcript().empty());
}

}  // namespace
