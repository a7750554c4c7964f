// The simulated instrument facing a hostile or broken client: paths with control
// characters, PORT naming a third host, endless lines, aborted uploads and names as
// long as the drive allows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "instrument/ports.h"
#include "platform/socket.h"
#include "tests/support/line_client.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_helpers.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::SimInstrument;
using testing_support::WaitUntil;
using testing_support::WithFault;

constexpr std::uint16_t kFtpPort = 21;

using RawClient = testing_support::LineClient;

// A logged-in FTP control connection.
class FtpClient : public RawClient {
 public:
  explicit FtpClient(const std::string& address) : RawClient(address, kFtpPort) {
    greeting_ = Line();
    user_ = Ask("USER bramel");
    pass_ = Ask("PASS vellori38");
  }
  bool LoggedIn() const { return greeting_.rfind("220", 0) == 0 && pass_.rfind("230", 0) == 0; }
  // The address this end of the control connection has, as the server sees it.
  std::uint32_t OwnAddress() {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    socket().LocalAddress(address, port);
    return address;
  }

 private:
  std::string greeting_, user_, pass_;
};

std::string PortArgument(std::uint32_t address, std::uint16_t port) {
  return std::to_string(address >> 24) + "," + std::to_string((address >> 16) & 255) + "," +
         std::to_string((address >> 8) & 255) + "," + std::to_string(address & 255) + "," +
         std::to_string(port >> 8) + "," + std::to_string(port & 255);
}

std::string Dotted(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// Everything on the simulated drive, as paths below it, hidden entries included.
std::set<std::string> DriveContents(const SimInstrument& instrument) {
  std::set<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(instrument.drive()))
    entries.insert(fs::relative(e.path(), instrument.drive()).string());
  return entries;
}

// ---- Paths with control characters -------------------------------------------------

struct BadPath {
  const char* name;
  std::string path;  // as the client sends it, between the double quotes
};

void PrintTo(const BadPath& p, std::ostream* os) { *os << p.name; }

const BadPath kBadPaths[] = {
    {"NulAfterDotDot", std::string("/F0:/..\0", 8)},
    {"NulInAName", std::string("/F0:/A\0B", 8)},
    {"NulRelative", std::string("..\0", 3)},
    {"CarriageReturn", "/F0:/A\rB"},
    {"Tab", "/F0:/A\tB"},
    {"Escape", "/F0:/A\x1b" "B"},
    {"Delete", "/F0:/A\x7f" "B"},
    {"ControlAlone", "\x01"},
};

std::string BadPathName(const testing::TestParamInfo<BadPath>& info) { return info.param.name; }

class CommandPortBadPath : public testing::TestWithParam<BadPath> {};

TEST_P(CommandPortBadPath, IsRefusedByEveryDirectoryCommandAndTheBlock) {
  const BadPath& c = GetParam();
  SimInstrument instrument;
  fs::create_directories(instrument.OnDrive("A"));
  RawClient client(instrument.address(), kCommandPort);
  ASSERT_TRUE(client.connected());
  const std::string root = client.Ask("mmem:cat?");
  ASSERT_EQ(root, "12000000,20000000,\"A/\"");
  // The directory stays where it was: the drive root, not its folder's parent.
  ASSERT_TRUE(client.Send("mmem:cdir \"" + c.path + "\"\r\n"));
  EXPECT_EQ(client.Ask("mmem:cat?"), root);
  EXPECT_EQ(client.Ask("mmem:cdir?"), "\"/F0:/\"");
  ASSERT_TRUE(client.Send("mmem:mdir \"" + c.path + "\"\r\n"));
  ASSERT_TRUE(client.Send("mmem:data \"" + c.path + "\",#13abc\r\n"));
  EXPECT_EQ(client.Ask("mmem:cat?"), root);  // all of the above carried out by now
  EXPECT_EQ(DriveContents(instrument), std::set<std::string>{"A"});
  EXPECT_FALSE(fs::exists(fs::path(instrument.drive()).parent_path() / "B"));
  EXPECT_EQ(instrument.sim().BlockErrors().size(), 1u);
}

class FtpBadPath : public testing::TestWithParam<BadPath> {};

TEST_P(FtpBadPath, IsRefusedByCwdAndStor) {
  const BadPath& c = GetParam();
  SimInstrument instrument;
  fs::create_directories(instrument.OnDrive("A"));
  FtpClient ftp(instrument.address());
  ASSERT_TRUE(ftp.LoggedIn());
  platform::Socket listener;
  ASSERT_TRUE(listener.Bind(Dotted(ftp.OwnAddress()), 0) && listener.Listen(1));
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  ASSERT_TRUE(listener.LocalAddress(address, port));
  const std::string cwd = ftp.Ask("CWD " + c.path);
  EXPECT_EQ(cwd.substr(0, 4), "550 ");
  // No control character of the argument comes back inside the reply.
  EXPECT_EQ(cwd.find_first_of(std::string("\0\t\x1b\x7f\x01", 5)), std::string::npos);
  EXPECT_EQ(ftp.Ask("PORT " + PortArgument(address, port)).substr(0, 4), "200 ");
  EXPECT_EQ(ftp.Ask("STOR " + c.path).substr(0, 4), "553 ");
  EXPECT_EQ(ftp.Ask("QUIT"), "221 Goodbye.");
  EXPECT_EQ(DriveContents(instrument), std::set<std::string>{"A"});
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandPortBadPath, testing::ValuesIn(kBadPaths), BadPathName);
INSTANTIATE_TEST_SUITE_P(Cases, FtpBadPath, testing::ValuesIn(kBadPaths), BadPathName);

// ---- PORT names only the client itself ------------------------------------------------

TEST(FtpServerSafety, PortToAnyOtherAddressIsRefusedAndNeverConnected) {
  SimInstrument instrument;
  FtpClient ftp(instrument.address());
  ASSERT_TRUE(ftp.LoggedIn());
  // A third loopback host listening for the bounce.
  const std::string third = testing_support::UnusedLoopbackAddress();
  platform::Socket listener;
  ASSERT_TRUE(listener.Bind(third, 0) && listener.Listen(1));
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  ASSERT_TRUE(listener.LocalAddress(address, port));
  ASSERT_NE(address, ftp.OwnAddress());
  EXPECT_EQ(ftp.Ask("PORT " + PortArgument(address, port)).substr(0, 4), "500 ");
  // No data connection is announced for a refused PORT: STOR has none to use.
  EXPECT_EQ(ftp.Ask("STOR X.BIN").substr(0, 4), "503 ");
  EXPECT_FALSE(listener.Readable());
  EXPECT_FALSE(fs::exists(instrument.OnDrive("X.BIN")));
  // The client's own address is accepted.
  EXPECT_EQ(ftp.Ask("PORT " + PortArgument(ftp.OwnAddress(), port)).substr(0, 4), "200 ");
}

// ---- Line length ----------------------------------------------------------------------

struct LongLine {
  const char* name;
  std::uint16_t port;
  std::string start;  // what the line begins with; filler follows and no line end
};

void PrintTo(const LongLine& l, std::ostream* os) { *os << l.name; }

class EndlessLine : public testing::TestWithParam<LongLine> {};

TEST_P(EndlessLine, EndsTheConnectionAndTheServiceGoesOn) {
  const LongLine& c = GetParam();
  testing_support::TimeoutsGuard guard;
  platform::Timeouts bounded = platform::GetTimeouts();
  bounded.io = std::chrono::milliseconds(5000);
  platform::SetTimeouts(bounded);
  SimInstrument instrument;
  {
    RawClient client(instrument.address(), c.port);
    ASSERT_TRUE(client.connected());
    if (c.port == kFtpPort) {
      ASSERT_EQ(client.Line().substr(0, 4), "220 ");
    }
    // Twice the longest line either service takes: the server gives up at the limit.
    client.Send(c.start + std::string(2 * sim::kMaxCommandLine, 'x'));
    EXPECT_TRUE(client.EndedByPeer());
  }
  RawClient next(instrument.address(), c.port);
  ASSERT_TRUE(next.connected());
  if (c.port == kFtpPort) {
    EXPECT_EQ(next.Line().substr(0, 4), "220 ");
  } else {
    EXPECT_EQ(next.Ask("*IDN?"), sim::Options{}.idn);
  }
}

const LongLine kLongLines[] = {
    {"CommandPort", kCommandPort, "*IDN?"},
    {"CommandPortQuotedPath", kCommandPort, "mmem:cdir \"/F0:/"},
    {"CommandPortBlockCommand", kCommandPort, "mmem:data \"/F0:/"},
    {"FtpControl", kFtpPort, "STOR "},
};

INSTANTIATE_TEST_SUITE_P(Cases, EndlessLine, testing::ValuesIn(kLongLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandPortLines, BlockLongerThanAnyLineIsStillStored) {
  SimInstrument instrument;
  RawClient client(instrument.address(), kCommandPort);
  ASSERT_TRUE(client.connected());
  // Block bytes are no line: no line end for much longer than the limit.
  const std::string data = testing_support::PatternBytes(3 * sim::kMaxCommandLine + 5, 9);
  const std::string length = std::to_string(data.size());
  ASSERT_TRUE(client.Send("mmem:data \"/F0:/BIG.BIN\",#" + std::to_string(length.size()) +
                          length + data + "\r\n"));
  EXPECT_EQ(client.Ask("*IDN?"), sim::Options{}.idn);
  EXPECT_TRUE(ReadFile(instrument.OnDrive("BIG.BIN")) == data);
  EXPECT_TRUE(instrument.sim().BlockErrors().empty());
}

// ---- STOR lands only when the data connection ended cleanly ------------------------------

// One upload on a logged-in control connection: the test's own listener takes the
// data connection.
class Upload {
 public:
  Upload(FtpClient& ftp, const std::string& name) : ftp_(ftp) {
    const std::uint32_t own = ftp.OwnAddress();
    ok_ = listener_.Bind(Dotted(own), 0) && listener_.Listen(1);
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    ok_ = ok_ && listener_.LocalAddress(address, port);
    ok_ = ok_ && ftp.Ask("PORT " + PortArgument(own, port)).rfind("200 ", 0) == 0;
    ok_ = ok_ && ftp.Ask("STOR " + name).rfind("150 ", 0) == 0;
    ok_ = ok_ && listener_.Accept(data_);
  }
  bool ok() const { return ok_; }
  bool Send(const std::string& bytes) { return data_.SendAll(bytes); }
  // Ends the data connection and reads the server's final reply.
  std::string Finish() {
    data_.Close();
    return ftp_.Line();
  }
  std::string Abort() {
    data_.Abort();
    return ftp_.Line();
  }

 private:
  FtpClient& ftp_;
  platform::Socket listener_;
  platform::Socket data_;
  bool ok_ = false;
};

// An upload whose data connection is reset keeps what arrived under the file's name,
// as FTP servers do, answered 426; under "discard-partial" it leaves no file and the
// old one as it was.
TEST(FtpStor, AbortedUploadKeepsWhatArrivedOrUnderTheFaultNothing) {
  for (bool existing : {false, true})
  for (bool discard : {false, true}) {
    SCOPED_TRACE(std::string(existing ? "over an existing file" : "new file") +
                 (discard ? ", discard-partial" : ""));
    SimInstrument instrument(discard ? WithFault("discard-partial") : sim::Options{});
    if (existing) std::ofstream(instrument.OnDrive("X.BIN"), std::ios::binary) << "old contents";
    const std::set<std::string> before = DriveContents(instrument);
    FtpClient ftp(instrument.address());
    ASSERT_TRUE(ftp.LoggedIn());
    Upload upload(ftp, "X.BIN");
    ASSERT_TRUE(upload.ok());
    ASSERT_TRUE(upload.Send("partial data"));
    ASSERT_TRUE(WaitUntil([&] { return instrument.sim().Received("ftp-data").size() == 12; }));
    // While data arrives the old file stays as it was.
    if (existing) {
      EXPECT_EQ(ReadFile(instrument.OnDrive("X.BIN")), "old contents");
    }
    EXPECT_EQ(upload.Abort().substr(0, 4), "426 ");
    if (discard) {
      EXPECT_EQ(DriveContents(instrument), before);  // no temporary file either
      if (existing) {
        EXPECT_EQ(ReadFile(instrument.OnDrive("X.BIN")), "old contents");
      }
    } else {
      EXPECT_EQ(DriveContents(instrument), std::set<std::string>{"X.BIN"});  // no temporary
      EXPECT_EQ(ReadFile(instrument.OnDrive("X.BIN")), "partial data");
    }
    // The control connection goes on.
    EXPECT_EQ(ftp.Ask("QUIT"), "221 Goodbye.");
  }
}

TEST(FtpStor, CleanEndReplacesTheFile) {
  SimInstrument instrument;
  std::ofstream(instrument.OnDrive("X.BIN"), std::ios::binary) << "old contents";
  FtpClient ftp(instrument.address());
  ASSERT_TRUE(ftp.LoggedIn());
  Upload upload(ftp, "X.BIN");
  ASSERT_TRUE(upload.ok());
  ASSERT_TRUE(upload.Send("new"));
  EXPECT_EQ(upload.Finish(), "226 Transfer complete.");
  EXPECT_EQ(ReadFile(instrument.OnDrive("X.BIN")), "new");
  EXPECT_EQ(DriveContents(instrument), std::set<std::string>{"X.BIN"});
}

// ---- The longest names the drive takes ----------------------------------------------------

TEST(LongestName, ArrivesThroughBothServices) {
  SimInstrument instrument;
  for (std::size_t length : {247u, 248u, 251u, 255u}) {
    SCOPED_TRACE(length);
    const std::string blockName = std::string(length - 1, 'B') + "1";
    const std::string ftpName = std::string(length - 1, 'F') + "1";
    RawClient client(instrument.address(), kCommandPort);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.Send("mmem:data \"/F0:/" + blockName + "\",#15hello\r\n"));
    EXPECT_EQ(client.Ask("*IDN?"), sim::Options{}.idn);
    EXPECT_EQ(ReadFile(instrument.OnDrive(blockName)), "hello");

    FtpClient ftp(instrument.address());
    ASSERT_TRUE(ftp.LoggedIn());
    Upload upload(ftp, ftpName);
    ASSERT_TRUE(upload.ok());
    ASSERT_TRUE(upload.Send("world"));
    EXPECT_EQ(upload.Finish(), "226 Transfer complete.");
    EXPECT_EQ(ReadFile(instrument.OnDrive(ftpName)), "world");
  }
  EXPECT_TRUE(instrument.sim().BlockErrors().empty());
  EXPECT_EQ(DriveContents(instrument).size(), 8u);  // nothing else left beside them
}

}  // namespace

// ---- What the simulator keeps, and how it sends ------------------------------------------

TEST(SimulatorConnections, RepliesLeaveWithoutDelayOnBothServices) {
  SimInstrument instrument;
  RawClient command(instrument.address(), kCommandPort);
  FtpClient ftp(instrument.address());
  ASSERT_TRUE(command.connected());
  ASSERT_TRUE(ftp.LoggedIn());
  ASSERT_EQ(command.Ask("*IDN?"), sim::Options{}.idn);  // both sessions are being served
  EXPECT_EQ(instrument.sim().OpenConnections("command"), 1);
  EXPECT_EQ(instrument.sim().OpenConnections("ftp"), 1);
  EXPECT_TRUE(instrument.sim().SendsWithoutDelay("command"));
  EXPECT_TRUE(instrument.sim().SendsWithoutDelay("ftp"));
}

TEST(SimulatorConnections, NothingReceivedIsKeptWithoutATranscript) {
  testing_support::TempDir drive;
  sim::Options options;
  options.address = testing_support::UnusedLoopbackAddress();
  options.drive = drive.path();
  ASSERT_FALSE(options.keepTranscript);  // the default
  sim::Simulator simulator(options);
  std::string error;
  ASSERT_TRUE(simulator.Start(error)) << error;
  {
    RawClient client(options.address, kCommandPort);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.Send("mmem:data \"/F0:/A.BIN\",#15hello\r\n"));
    EXPECT_EQ(client.Ask("*IDN?"), sim::Options{}.idn);
  }
  EXPECT_EQ(ReadFile(drive.path() + "/A.BIN"), "hello");
  EXPECT_TRUE(simulator.Transcript().empty());
  EXPECT_EQ(simulator.Received("command"), "");
  simulator.Stop();
}
