// Active-mode upload against the simulated instrument over real sockets: the worker
// listens on the PC's port 20, the simulator connects to it and stores the bytes on
// its drive. Every failure must end with a message, FALSE, and port 20 free again.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ftp/ftp_comm.h"
#include "tests/ftp/ftp_test_support.h"
#include "tests/support/recording_failures.h"
#include "tests/support/scripted_peer.h"

namespace {

using ftp_testing::DataPortFree;
using ftp_testing::ExpectedPortLine;
using ftp_testing::kLoginWire;
using testing_support::TimeoutsGuard;
using testing_support::WaitUntil;
using testing_support::WithFaults;
using testing_support::ErrorReport;
using testing_support::PatternBytes;
using testing_support::ReadFile;
using testing_support::RecordingFailures;
using testing_support::RecordingUi;
using testing_support::Reported;
using testing_support::SimInstrument;
using testing_support::SocketErrorReport;
using testing_support::TempDir;

constexpr std::size_t kChunk = 32768;

class FtpStoreTest : public ::testing::Test {
 protected:
  // Starts a simulator with `faults` and logs in as the upgrade sequence does.
  void LogIn(std::set<std::string> faults = {}) {
    platform::MarkUiThread();  // the test plays the user-interface thread
    instrument_ = std::make_unique<SimInstrument>(WithFaults(std::move(faults)));
    portLine_ = ExpectedPortLine(instrument_->address());
    loginWire_ = kLoginWire + portLine_ + "TYPE I\r\nCWD /F0:\r\n";
    ftp_ = std::make_unique<CFtpComm>();
    ftp_->SetFailureReporter(failures_.Reporter());
    ASSERT_TRUE(ftp_->Connect(instrument_->address().c_str()));
    ASSERT_TRUE(ftp_->SetBinaryType());
    ASSERT_TRUE(ftp_->ChangeDirectory("/F0:"));
    failures_.Clear();
  }
  std::string Control() const { return instrument_->sim().Received("ftp"); }

  RecordingUi ui_;
  RecordingFailures failures_;
  TimeoutsGuard timeouts_;
  TempDir local_;
  std::unique_ptr<SimInstrument> instrument_;
  std::unique_ptr<CFtpComm> ftp_;
  std::string loginWire_;
  // Every STOR follows its own announcement of the data port: the instrument takes
  // the same PORT again, a standard server needs it for each transfer.
  std::string portLine_;
  std::string Stor(const std::string& path) const { return portLine_ + "STOR " + path + "\r\n"; }
};

struct SizeCase {
  const char* name;
  std::size_t size;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class FtpStoreSizeTest : public FtpStoreTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(FtpStoreSizeTest, FileArrivesByteIdenticalAndTheWireIsExact) {
  LogIn();
  const std::string content = PatternBytes(GetParam().size, 7);
  const std::string path = local_.Write("f.bin", content);

  EXPECT_TRUE(ftp_->StoreFile(path.c_str(), "/F0:/f.bin"));
  EXPECT_EQ(ftp_->TransferState(), 1);
  EXPECT_TRUE(failures_.Reports().empty());
  EXPECT_TRUE(ReadFile(instrument_->OnDrive("f.bin")) == content);
  EXPECT_TRUE(instrument_->sim().Received("ftp-data") == content);
  EXPECT_TRUE(ftp_->Quit());
  EXPECT_EQ(Control(), loginWire_ + Stor("/F0:/f.bin") + "QUIT\r\n");
}

const SizeCase kSizes[] = {
    {"Empty", 0},
    {"OneByte", 1},
    {"OneByteShortOfAChunk", kChunk - 1},
    {"ExactlyOneChunk", kChunk},
    {"OneByteOverAChunk", kChunk + 1},
    {"SeveralMiB", 5 * 1024 * 1024 + 7},
};

INSTANTIATE_TEST_SUITE_P(Sizes, FtpStoreSizeTest, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpStoreTest, SeveralFilesInARowListenOnPort20EachTime) {
  LogIn();
  std::filesystem::create_directories(instrument_->OnDrive("SYSTEM"));
  const std::string a = PatternBytes(3 * kChunk + 5, 1);
  const std::string b = PatternBytes(10, 2);
  const std::string c = PatternBytes(2 * kChunk, 3);
  ASSERT_TRUE(ftp_->StoreFile(local_.Write("a", a).c_str(), "/F0:/a.bin"));
  ASSERT_TRUE(ftp_->StoreFile(local_.Write("b", b).c_str(), "/F0:/SYSTEM/b.bin"));
  // A relative remote path is taken relative to the server's current directory.
  ASSERT_TRUE(ftp_->ChangeDirectory("/F0:/SYSTEM"));
  ASSERT_TRUE(ftp_->StoreFile(local_.Write("c", c).c_str(), "c.bin"));

  EXPECT_TRUE(failures_.Reports().empty());
  EXPECT_TRUE(ReadFile(instrument_->OnDrive("a.bin")) == a);
  EXPECT_TRUE(ReadFile(instrument_->OnDrive("SYSTEM/b.bin")) == b);
  EXPECT_TRUE(ReadFile(instrument_->OnDrive("SYSTEM/c.bin")) == c);
  EXPECT_EQ(Control(), loginWire_ + Stor("/F0:/a.bin") + Stor("/F0:/SYSTEM/b.bin") +
                           "CWD /F0:/SYSTEM\r\n" + Stor("c.bin"));
}

// The data port a client is given: the instrument's 20, or one the system chooses for
// each transfer. Every STOR is preceded by the PORT of its own listener, so a server
// that forgets the port after each transfer (as most FTP servers do) takes every file,
// and the instrument, which keeps it, gets the same command again. A port the system
// chooses is never announced at the login, where no transfer listens yet.
struct DataPortCase {
  const char* name;
  unsigned port;
  std::set<std::string> faults;
};

void PrintTo(const DataPortCase& c, std::ostream* out) { *out << c.name; }

class FtpDataPortTest : public FtpStoreTest, public ::testing::WithParamInterface<DataPortCase> {};

TEST_P(FtpDataPortTest, EveryStorHasThePortOfItsOwnListener) {
  const DataPortCase& c = GetParam();
  platform::MarkUiThread();
  instrument_ = std::make_unique<SimInstrument>(WithFaults(c.faults));
  ftp_ = std::make_unique<CFtpComm>();
  ftp_->SetFailureReporter(failures_.Reporter());
  ftp_->SetDataPort(c.port);
  ASSERT_TRUE(ftp_->Connect(instrument_->address().c_str()));
  ASSERT_TRUE(ftp_->SetBinaryType());
  std::filesystem::create_directories(instrument_->OnDrive("SYSTEM"));
  const std::string a = PatternBytes(2 * kChunk + 3, 1), b = PatternBytes(5, 2), d = "";
  ASSERT_TRUE(ftp_->StoreFile(local_.Write("a", a).c_str(), "/F0:/a.bin"));
  ASSERT_TRUE(ftp_->StoreFile(local_.Write("b", b).c_str(), "/F0:/SYSTEM/b.bin"));
  ASSERT_TRUE(ftp_->StoreFile(local_.Write("d", d).c_str(), "/F0:/d.bin"));
  EXPECT_TRUE(ftp_->Quit());
  EXPECT_TRUE(failures_.Reports().empty());
  EXPECT_TRUE(ReadFile(instrument_->OnDrive("a.bin")) == a);
  EXPECT_TRUE(ReadFile(instrument_->OnDrive("SYSTEM/b.bin")) == b);
  EXPECT_TRUE(ReadFile(instrument_->OnDrive("d.bin")) == d);

  // The announced ports, one per PORT line, in the order of the wire.
  const std::string control = Control();
  const std::string prefix = ExpectedPortLine(instrument_->address());
  const std::string addressPart = prefix.substr(0, prefix.size() - std::string("0,20\r\n").size());
  std::string shape;  // the wire with every PORT line as "PORT\n"
  std::vector<unsigned> ports;
  for (std::size_t at = 0; at < control.size();) {
    const std::size_t end = control.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << control;
    const std::string line = control.substr(at, end - at);
    at = end + 2;
    if (line.rfind("PORT ", 0) != 0) {
      shape += line + "\n";
      continue;
    }
    ASSERT_EQ(line.rfind(addressPart, 0), 0u) << line;
    unsigned high = 0, low = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + addressPart.size(), "%u,%u", &high, &low), 2) << line;
    ports.push_back(high * 256 + low);
    shape += "PORT\n";
  }
  const std::string login = c.port == ftp::kAnyDataPort ? "" : "PORT\n";
  EXPECT_EQ(shape, "USER bramel\nPASS vellori38\n" + login +
                       "TYPE I\nPORT\nSTOR /F0:/a.bin\nPORT\nSTOR /F0:/SYSTEM/b.bin\n"
                       "PORT\nSTOR /F0:/d.bin\nQUIT\n");
  for (unsigned port : ports) {
    if (c.port == ftp::kAnyDataPort)
      EXPECT_GE(port, 1024u) << "the system's choice is never a privileged port";
    else
      EXPECT_EQ(port, c.port);
  }
}

const DataPortCase kDataPortCases[] = {
    {"Port20", kFtpDataPort, {}},
    {"Port20ServerForgetsThePort", kFtpDataPort, {"forget-port"}},
    {"AnyPortServerForgetsThePort", ftp::kAnyDataPort, {"forget-port"}},
};

INSTANTIATE_TEST_SUITE_P(Ports, FtpDataPortTest, ::testing::ValuesIn(kDataPortCases),
                         [](const auto& info) { return std::string(info.param.name); });

// StoreFile waits twice for its worker: until it listens on port 20, and until it has
// sent the file. Both waits end when the worker publishes, not at the next of their
// 300 ms repaints: a small file takes a few milliseconds, so most of these uploads end
// before the first repaint is due. (A wait that slept out its period before looking
// repaints at least once on every upload.)
TEST_F(FtpStoreTest, WaitsEndWithTheWorkerNotAtTheNextRepaint) {
  LogIn();
  const std::string path = local_.Write("f.bin", "data");
  int withoutRepaint = 0;
  for (int i = 0; i < 5; ++i) {
    ui_.Clear();
    ASSERT_TRUE(ftp_->StoreFile(path.c_str(), ("/F0:/f" + std::to_string(i) + ".bin").c_str()));
    if (ui_.Repaints() == 0) ++withoutRepaint;
  }
  EXPECT_GE(withoutRepaint, 1);
  EXPECT_TRUE(failures_.Reports().empty());
}

TEST_F(FtpStoreTest, NegativeStorReplyReturnsAtOnceAndFreesPort20) {
  LogIn({"reject-stor"});
  const std::string path = local_.Write("f.bin", "data");
  EXPECT_FALSE(ftp_->StoreFile(path.c_str(), "/F0:/f.bin"));
  // The cancelled worker has let go of port 20 and shows nothing of its own.
  EXPECT_TRUE(DataPortFree());
  EXPECT_EQ(failures_.Reports(), ErrorReport("Error : 550 Permission denied."));
  EXPECT_EQ(Control(), loginWire_ + Stor("/F0:/f.bin"));
}

TEST_F(FtpStoreTest, ServerThatNeverConnectsEndsWithCannotAcceptAndFreesPort20) {
  LogIn({"no-data-connection"});
  // The client's own bound, handed to its upload worker's data port.
  auto timeouts = platform::GetTimeouts();
  timeouts.accept = std::chrono::milliseconds(400);
  ftp_->SetTimeouts(timeouts);
  const std::string path = local_.Write("f.bin", "data");
  EXPECT_FALSE(ftp_->StoreFile(path.c_str(), "/F0:/f.bin"));
  EXPECT_EQ(ftp_->TransferState(), -1);
  EXPECT_TRUE(DataPortFree());
  ASSERT_TRUE(failures_.AwaitCount(1));
  EXPECT_EQ(failures_.Reports(),
            ErrorReport("Error: cannot Accept\n\n" + ftp::DataConnectionTimeoutAdvice(400)));
}

TEST_F(FtpStoreTest, ServerGivingUpOnTheDataConnectionEndsTheWaitWithItsReply) {
  // The accept bound stays long: only the 425 on the control connection can end the
  // wait, and the cancelled worker must not add "cannot Accept" later.
  LogIn({"data-refused"});
  const std::string path = local_.Write("f.bin", "data");
  EXPECT_FALSE(ftp_->StoreFile(path.c_str(), "/F0:/f.bin"));
  EXPECT_TRUE(DataPortFree());
  EXPECT_EQ(failures_.Reports(), ErrorReport("Error : 425 Can't open data connection."));
}

// The control connection ends the store: a completion reply that is negative after a
// clean transfer, or no reply line at all to STOR.
struct ControlFailureCase {
  const char* name;
  std::set<std::string> faults;
  bool dataSent;    // the worker sent the whole file before the failure
  int state;        // TransferState() afterwards
  std::vector<Reported> boxes;  // and none from the worker
};

void PrintTo(const ControlFailureCase& c, std::ostream* out) { *out << c.name; }

class FtpStoreControlFailureTest : public FtpStoreTest,
                                   public ::testing::WithParamInterface<ControlFailureCase> {};

TEST_P(FtpStoreControlFailureTest, StoreFailsWithTheControlConnectionsMessageAlone) {
  const ControlFailureCase& c = GetParam();
  LogIn(c.faults);
  const std::string content = PatternBytes(kChunk + 1, 4);
  const std::string path = local_.Write("f.bin", content);
  EXPECT_FALSE(ftp_->StoreFile(path.c_str(), "/F0:/f.bin"));
  EXPECT_EQ(ftp_->TransferState(), c.state);
  EXPECT_TRUE(DataPortFree());
  EXPECT_EQ(instrument_->sim().Received("ftp-data") == content, c.dataSent);
  // A worker that was told to give up adds no box of its own, not even later.
  EXPECT_TRUE(platform::WaitForWorkers(20000));
  EXPECT_EQ(failures_.Reports(), c.boxes);
  EXPECT_EQ(Control(), loginWire_ + Stor("/F0:/f.bin"));
}

const ControlFailureCase kControlFailures[] = {
    {"NegativeCompletionReply", {"reject-completion"}, true, 1,
     ErrorReport("Error : 451 Requested action aborted: local error in processing.")},
    // The refusal must reach the file it refuses, not the next command's exchange.
    {"NegativeCompletionAfterMultiLineGreeting", {"greeting-multiline", "reject-completion"},
     true, 1, ErrorReport("Error : 451 Requested action aborted: local error in processing.")},
    {"NoReplyToStor", {"close-on-stor"}, false, -1,
     SocketErrorReport("Connection reset by peer. : Receive")},
};

INSTANTIATE_TEST_SUITE_P(Servers, FtpStoreControlFailureTest, ::testing::ValuesIn(kControlFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A local path that is not a readable file: the server's data connection is
// accepted first, then the path is named. A folder has a directory entry, so it is
// found, but it cannot be opened as a file.
struct LocalPathCase {
  const char* name;
  const char* relative;  // below the local folder
  bool folder;           // made as a folder; otherwise nothing is there
  const char* message;
};

void PrintTo(const LocalPathCase& c, std::ostream* out) { *out << c.name; }

class FtpStoreLocalPathTest : public FtpStoreTest,
                              public ::testing::WithParamInterface<LocalPathCase> {};

TEST_P(FtpStoreLocalPathTest, PathIsNamedAfterTheDataConnectionWasAccepted) {
  const LocalPathCase& c = GetParam();
  LogIn();
  const std::string path =
      c.folder ? local_.MakeDir(c.relative) : local_.path() + "/" + c.relative;
  EXPECT_FALSE(ftp_->StoreFile(path.c_str(), "/F0:/x.bin"));
  EXPECT_EQ(ftp_->TransferState(), -1);
  EXPECT_TRUE(DataPortFree());
  ASSERT_TRUE(failures_.AwaitCount(1));
  EXPECT_EQ(failures_.Reports(), ErrorReport(std::string(c.message) + " : \"" + path + "\""));
  // The server got no byte on a data connection. The client resets the connection it
  // accepted, so the server may see its connect complete and the connection end at
  // once (a data entry with nothing in it), or see the reset as the connect's own
  // failure (no data entry): both show the client sending nothing.
  EXPECT_TRUE(WaitUntil([&] { return instrument_->sim().OpenConnections("ftp-data") == 0; }));
  EXPECT_EQ(instrument_->sim().Received("ftp-data"), "");
}

const LocalPathCase kLocalPaths[] = {
    {"MissingFile", "missing.bin", false, "File not found"},
    {"Folder", "folder.bin", true, "File not open"},
};

INSTANTIATE_TEST_SUITE_P(Paths, FtpStoreLocalPathTest, ::testing::ValuesIn(kLocalPaths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpStoreTest, FileThatShrinksWhileSentIsNotReportedAsStored) {
  LogIn({"data-slow"});
  const std::string content = PatternBytes(32 * 1024 * 1024, 5);
  const std::string path = local_.Write("big.bin", content);
  // Once the server receives data the worker has looked up the size; cut the file.
  std::thread cutter([&] {
    WaitUntil([&] { return !instrument_->sim().Received("ftp-data").empty(); });
    std::filesystem::resize_file(path, 0);
  });
  EXPECT_FALSE(ftp_->StoreFile(path.c_str(), "/F0:/big.bin"));
  cutter.join();
  ASSERT_TRUE(failures_.AwaitCount(1));
  EXPECT_EQ(failures_.Reports(), ErrorReport("Can not read the file."));
  // Whole chunks read before the cut went out unchanged.
  std::string sent = instrument_->sim().Received("ftp-data");
  EXPECT_LT(sent.size(), content.size());
  EXPECT_TRUE(content.compare(0, sent.size(), sent) == 0);
}

// A server that drops the data connection under the send says why on the control
// connection: its reply is shown in place of the socket error, and read, so that the
// next command gets its own reply. A server that says nothing within the bound leaves
// the socket error.
struct ServerDropCase {
  const char* name;
  std::function<void(testing_support::FtpScript&)> change;
  std::vector<Reported> boxes;
};

void PrintTo(const ServerDropCase& c, std::ostream* out) { *out << c.name; }

class FtpServerDropTest : public ::testing::TestWithParam<ServerDropCase> {};

TEST_P(FtpServerDropTest, TheServersReasonReplacesTheSocketError) {
  const ServerDropCase& c = GetParam();
  platform::MarkUiThread();
  RecordingFailures failures;
  TempDir local;
  testing_support::FtpScript script;
  script.dataDropAfter = 32768;
  c.change(script);
  testing_support::FtpPeerLog log;
  std::string own;
  testing_support::ScriptedPeer server(kFtpControlPort, [&](platform::Socket& control) {
    testing_support::ServeFtpScript(control, script, own, log);
  });
  own = server.address();
  CFtpComm ftp;
  ftp.SetFailureReporter(failures.Reporter());
  ASSERT_TRUE(ftp.Connect(server.address().c_str()));
  const std::string path = local.Write("big.bin", PatternBytes(32 * 1024 * 1024, 6));
  EXPECT_FALSE(ftp.StoreFile(path.c_str(), "/F0:/big.bin"));
  EXPECT_TRUE(DataPortFree());
  EXPECT_TRUE(ftp.Quit());
  server.Join();
  // One box: QUIT read its own reply, not the transfer's (which would show again).
  EXPECT_EQ(failures.Reports(), c.boxes);
  EXPECT_EQ(log.commands.back(), "QUIT");
  EXPECT_EQ(log.dataEnd, -1);
}

const ServerDropCase kServerDrops[] = {
    {"FullDrive", [](auto& s) { s.storCompletion = "451 Failure writing to local file.\r\n"; },
     ErrorReport("Error : 451 Failure writing to local file.")},
    {"MultiLineReason",
     [](auto& s) { s.storCompletion = "451-Transfer aborted.\r\n451 Input/output error\r\n"; },
     ErrorReport("Error : 451-Transfer aborted.\n451 Input/output error")},
    {"PositiveReplyKeepsTheSocketError",
     [](auto& s) { s.storCompletion = "226 Transfer complete.\r\n"; },
     SocketErrorReport("Connection reset by peer. : Send")},
};

INSTANTIATE_TEST_SUITE_P(Servers, FtpServerDropTest, ::testing::ValuesIn(kServerDrops),
                         [](const auto& info) { return std::string(info.param.name); });

// The simulator drops the data connection after 32768 bytes and answers 426.
TEST_F(FtpStoreTest, DataConnectionClosedByTheServerShowsItsReply) {
  LogIn({"data-close-early"});
  const std::string path = local_.Write("big.bin", PatternBytes(32 * 1024 * 1024, 6));
  EXPECT_FALSE(ftp_->StoreFile(path.c_str(), "/F0:/big.bin"));
  EXPECT_TRUE(DataPortFree());
  EXPECT_EQ(failures_.Reports(), ErrorReport("Error : 426 Connection closed; transfer aborted."));
}

TEST_F(FtpStoreTest, Port20InUseIsShownAndNoStorIsSent) {
  LogIn();
  platform::Socket other;
  ASSERT_TRUE(other.Bind("", kFtpDataPort) && other.Listen(1));
  const std::string path = local_.Write("f.bin", "data");
  EXPECT_FALSE(ftp_->StoreFile(path.c_str(), "/F0:/f.bin"));
  ASSERT_TRUE(failures_.AwaitCount(1));
  // Held by another socket, the port is "in use" on every system; Windows may also
  // answer "access denied" for a port held exclusively, which is told the same way.
  const std::string inUse = ftp::DataPortBindAdvice(platform::kWsaEaddrinuse,
                                                    ftp::DataPortSystem::kPosix, "");
  EXPECT_EQ(failures_.Reports(), ErrorReport("Error: cannot create socket\n\n" + inUse));
  EXPECT_EQ(Control(), loginWire_);
}

TEST_F(FtpStoreTest, WorkerThatCannotStartIsShownAndNothingIsWaitedFor) {
  LogIn();
  const std::string path = local_.Write("f.bin", "data");
  platform::SetStartWorkerFails(true);
  bool stored = ftp_->StoreFile(path.c_str(), "/F0:/f.bin");
  platform::SetStartWorkerFails(false);
  EXPECT_FALSE(stored);
  EXPECT_EQ(failures_.Reports(), ErrorReport("Error: cannot create thread"));
  // The port was announced, but no STOR follows: the server never connects.
  EXPECT_EQ(Control(), loginWire_ + portLine_);
}

TEST(FtpStoreOwnerTest, OwnerMayDeleteTheClientWhileTheWorkerIsStillReporting) {
  TempDir local;
  SimInstrument instrument;
  RecordingFailures failures(RecordingFailures::Held{});
  auto ftp = std::make_unique<CFtpComm>();
  ftp->SetFailureReporter(failures.Reporter());
  ASSERT_TRUE(ftp->Connect(instrument.address().c_str()));
  const std::string missing = local.path() + "/missing.bin";
  EXPECT_FALSE(ftp->StoreFile(missing.c_str(), "/F0:/missing.bin"));
  ASSERT_TRUE(failures.AwaitCount(1));
  ftp.reset();  // the worker is still held in its report
  failures.Dismiss();

  // The next upload finds port 20 free and works.
  const std::string content = PatternBytes(kChunk + 3, 9);
  CFtpComm next;
  next.SetFailureReporter(failures.Reporter());
  ASSERT_TRUE(next.Connect(instrument.address().c_str()));
  ASSERT_TRUE(next.SetBinaryType());
  EXPECT_TRUE(next.StoreFile(local.Write("f.bin", content).c_str(), "/F0:/f.bin"));
  EXPECT_TRUE(ReadFile(instrument.OnDrive("f.bin")) == content);
  EXPECT_EQ(failures.Texts(), std::vector<std::string>{"File not found : \"" + missing + "\""});
}

// The command-line front end deletes the client as soon as StoreFile has returned
// FALSE. A worker that has published its failure but not yet reported it must still
// report it: a failure without a message would leave the engineer guessing.
TEST(FtpStoreOwnerTest, ClientDeletedBeforeTheWorkersReportStillReportsIt) {
  TempDir local;
  SimInstrument instrument;
  RecordingFailures failures;
  std::mutex mutex;
  std::condition_variable changed;
  bool deleted = false;
  auto ftp = std::make_unique<CFtpComm>();
  ftp->SetFailureReporter(failures.Reporter());
  ftp->SetUploadFailureHook([&] {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return deleted; });
  });
  ASSERT_TRUE(ftp->Connect(instrument.address().c_str()));
  const std::string missing = local.path() + "/missing.bin";
  EXPECT_FALSE(ftp->StoreFile(missing.c_str(), "/F0:/missing.bin"));
  ftp.reset();  // the worker holds between publishing -1 and its report
  {
    std::lock_guard<std::mutex> lock(mutex);
    deleted = true;
  }
  changed.notify_all();
  EXPECT_TRUE(platform::WaitForWorkers(20000));  // the report included
  EXPECT_EQ(failures.Reports(), ErrorReport("File not found : \"" + missing + "\""));
}

// A whole session against servers that answer with multi-line replies (RFC 959):
// every reply, however many lines it has, is judged once, by its code, and answers
// exactly the command that caused it.
struct MultiLineCase {
  const char* name;
  std::function<void(testing_support::FtpScript&)> change;
  bool stored;  // StoreFile's result; every other step succeeds
  std::vector<Reported> boxes;
};

void PrintTo(const MultiLineCase& c, std::ostream* out) { *out << c.name; }

class FtpMultiLineReplyTest : public ::testing::TestWithParam<MultiLineCase> {};

TEST_P(FtpMultiLineReplyTest, EveryCommandReadsItsOwnWholeReply) {
  const MultiLineCase& c = GetParam();
  platform::MarkUiThread();
  RecordingFailures failures;
  TempDir local;
  testing_support::FtpScript script;
  c.change(script);
  testing_support::FtpPeerLog log;
  std::string own;
  testing_support::ScriptedPeer server(kFtpControlPort, [&](platform::Socket& control) {
    testing_support::ServeFtpScript(control, script, own, log);
  });
  own = server.address();  // read by the script only after it has accepted the client
  const std::string content = PatternBytes(kChunk + 11, 3);

  CFtpComm ftp;

  ftp.SetFailureReporter(failures.Reporter());
  ASSERT_TRUE(ftp.Connect(server.address().c_str()));
  ASSERT_TRUE(ftp.SetBinaryType());
  ASSERT_TRUE(ftp.ChangeDirectory("/F0:"));
  EXPECT_EQ(ftp.StoreFile(local.Write("f.bin", content).c_str(), "/F0:/f.bin"), c.stored);
  EXPECT_TRUE(ftp.Quit());
  server.Join();
  EXPECT_EQ(failures.Reports(), c.boxes);
  EXPECT_TRUE(log.data == content);
  ASSERT_EQ(log.commands.size(), 8u);
  EXPECT_EQ(log.commands[5].rfind("PORT ", 0), 0u);
  EXPECT_EQ(log.commands[6], "STOR /F0:/f.bin");
  EXPECT_EQ(log.commands[7], "QUIT");
}

const MultiLineCase kMultiLineCases[] = {
    {"Greeting", [](auto& s) { s.greeting = "220-Welcome.\r\n220-Second line.\r\n220 Ready.\r\n"; },
     true, {}},
    {"GreetingWithDigitsInItsText",
     [](auto& s) { s.greeting = "220-Welcome.\r\n230 is not the end\r\n 220 nor this\r\n220 Ready.\r\n"; },
     true, {}},
    {"LoggedIn", [](auto& s) { s.replies["PASS"] = "230-Welcome back.\r\n230-Quota: none.\r\n230 Logged in.\r\n"; },
     true, {}},
    {"TransferComplete",
     [](auto& s) { s.storCompletion = "226-Transfer complete.\r\n226 1 file stored.\r\n"; }, true, {}},
    {"PreliminaryReply", [](auto& s) { s.replies["STOR"] = "150-Opening.\r\n150 Data connection.\r\n"; },
     true, {}},
    {"RefusedCompletionIsShownWhole",
     [](auto& s) { s.storCompletion = "451-Aborted.\r\n451 Local error.\r\n"; }, false,
     ErrorReport("Error : 451-Aborted.\n451 Local error.")},
    {"RefusedCompletionAfterMultiLineGreeting",
     [](auto& s) {
       s.greeting = "220-Welcome.\r\n220 Ready.\r\n";
       s.storCompletion = "451 Local error.\r\n";
     },
     false, ErrorReport("Error : 451 Local error.")},
};

INSTANTIATE_TEST_SUITE_P(Servers, FtpMultiLineReplyTest, ::testing::ValuesIn(kMultiLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed upload must not look like a complete one to the server: in stream mode the
// end of the data connection marks the end of the file, so the worker resets the
// connection instead of closing it, whether it failed before the first byte or in the
// middle of the file.
struct AbortCase {
  const char* name;
  bool missing;  // the local file is not there; otherwise it shrinks once data flows
  std::string box;
};

void PrintTo(const AbortCase& c, std::ostream* out) { *out << c.name; }

class FtpStoreAbortTest : public ::testing::TestWithParam<AbortCase> {};

TEST_P(FtpStoreAbortTest, FailedUploadResetsTheDataConnection) {
  const AbortCase& c = GetParam();
  platform::MarkUiThread();
  RecordingFailures failures;
  TempDir local;
  const std::string path = c.missing ? local.path() + "/missing.bin"
                                     : local.Write("big.bin", PatternBytes(32 * 1024 * 1024, 2));
  testing_support::FtpScript script;
  if (!c.missing) script.onFirstData = [&] { std::filesystem::resize_file(path, 0); };
  testing_support::FtpPeerLog log;
  std::string own;
  testing_support::ScriptedPeer server(kFtpControlPort, [&](platform::Socket& control) {
    testing_support::ServeFtpScript(control, script, own, log);
  });
  own = server.address();
  CFtpComm ftp;
  ftp.SetFailureReporter(failures.Reporter());
  ASSERT_TRUE(ftp.Connect(server.address().c_str()));
  EXPECT_FALSE(ftp.StoreFile(path.c_str(), "/F0:/f.bin"));
  EXPECT_TRUE(platform::WaitForWorkers(20000));
  ftp.Quit();
  server.Join();
  EXPECT_EQ(failures.Texts(), std::vector<std::string>{c.box == "path" ? "File not found : \"" + path + "\"" : c.box});
  EXPECT_EQ(log.dataEnd, -1) << "the server saw an orderly end, as of a whole file";
  EXPECT_EQ(log.dataEndError, platform::kWsaEconnreset);
}

const AbortCase kAbortCases[] = {
    {"BeforeTheFirstByte", true, "path"},
    {"InTheMiddleOfTheFile", false, "Can not read the file."},
};

INSTANTIATE_TEST_SUITE_P(Failures, FtpStoreAbortTest, ::testing::ValuesIn(kAbortCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A third host that connects to port 20 before the instrument does is reset at once
// and gets nothing; the wait goes on, and the instrument's own connection gets the
// file.
TEST(FtpDataPeerTest, ConnectionFromAnotherAddressIsResetAndTheInstrumentGetsTheFile) {
  platform::MarkUiThread();
  RecordingFailures failures;
  TempDir local;
  const std::string foreignAddress = testing_support::UnusedLoopbackAddress();
  std::string foreignReceived;
  int foreignEnd = 1;
  int foreignError = 0;
  testing_support::FtpScript script;
  script.beforeDataConnection = [&](const std::string& host, std::uint16_t port) {
    // The reset may come before the connect has even reported success.
    platform::Socket intruder;
    if (!intruder.Bind(foreignAddress, 0)) return;
    foreignEnd = intruder.Connect(host, port) ? testing_support::DrainUntilEnd(intruder, foreignReceived)
                                              : -1;
    foreignError = platform::LastSocketError();
  };
  testing_support::FtpPeerLog log;
  std::string own;
  testing_support::ScriptedPeer server(kFtpControlPort, [&](platform::Socket& control) {
    testing_support::ServeFtpScript(control, script, own, log);
  });
  own = server.address();
  const std::string content = PatternBytes(3 * kChunk, 8);

  CFtpComm ftp;

  ftp.SetFailureReporter(failures.Reporter());
  ASSERT_TRUE(ftp.Connect(server.address().c_str()));
  EXPECT_TRUE(ftp.StoreFile(local.Write("f.bin", content).c_str(), "/F0:/f.bin"));
  EXPECT_TRUE(ftp.Quit());
  server.Join();
  EXPECT_TRUE(failures.Reports().empty());
  EXPECT_EQ(foreignReceived, "");
  EXPECT_EQ(foreignEnd, -1);
  EXPECT_EQ(foreignError, platform::kWsaEconnreset);
  EXPECT_TRUE(log.data == content);
}

// Only the instrument's connection ends the wait: a server that never connects while
// a third host does ends, within the accept bound, as one that never connects.
TEST(FtpDataPeerTest, ForeignConnectionAloneEndsAsNoConnectionWithinTheBound) {
  TimeoutsGuard restore;
  auto timeouts = platform::GetTimeouts();
  timeouts.accept = std::chrono::milliseconds(500);
  platform::SetTimeouts(timeouts);
  platform::MarkUiThread();
  RecordingFailures failures;
  TempDir local;
  const std::string foreignAddress = testing_support::UnusedLoopbackAddress();
  std::string foreignReceived;
  testing_support::FtpScript script;
  script.storConnects = false;
  script.beforeDataConnection = [&](const std::string& host, std::uint16_t port) {
    platform::Socket intruder;
    if (intruder.Bind(foreignAddress, 0) && intruder.Connect(host, port))
      testing_support::DrainUntilEnd(intruder, foreignReceived);
  };
  testing_support::FtpPeerLog log;
  testing_support::ScriptedPeer server(kFtpControlPort, [&](platform::Socket& control) {
    testing_support::ServeFtpScript(control, script, "", log);
  });
  CFtpComm ftp;
  ftp.SetFailureReporter(failures.Reporter());
  ASSERT_TRUE(ftp.Connect(server.address().c_str()));
  EXPECT_FALSE(ftp.StoreFile(local.Write("f.bin", "data").c_str(), "/F0:/f.bin"));
  ASSERT_TRUE(failures.AwaitCount(1));
  EXPECT_EQ(failures.Reports(),
            ErrorReport("Error: cannot Accept\n\n" + ftp::DataConnectionTimeoutAdvice(500)));
  EXPECT_TRUE(DataPortFree());
  ftp.Quit();
  server.Join();
  EXPECT_EQ(foreignReceived, "");
  EXPECT_EQ(log.dataEnd, 1) << "the server itself never connected";
}

}  // namespace
