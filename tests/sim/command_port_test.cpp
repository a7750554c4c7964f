// The simulated instrument's command port, driven over a real connection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "instrument/ports.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "tests/support/line_client.h"
#include "tests/support/wine.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_helpers.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::SimInstrument;
using testing_support::WaitUntil;

using testing_support::WithFault;

// A plain client of the command port.
class Client : public testing_support::LineClient {
 public:
  explicit Client(const std::string& address) : LineClient(address, kCommandPort) {}
};

TEST(CommandPort, AnswersIdentityAndOptionsAsConfigured) {
  sim::Options options;
  options.idn = "ZEMI/KORVALDEN,QV450,999,7.25";
  options.version = "7.25";
  SimInstrument instrument(options);
  Client client(instrument.address());
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.Ask("*IDN?"), "ZEMI/KORVALDEN,QV450,999,7.25");
  const std::string opt = client.Ask("*OPT?");
  EXPECT_EQ(opt, "\"CPU:0:MAIN:7.25\",\"MEM:64MB\"");
  // The version lies between the third colon and the next double quote, and no colon
  // comes before "CPU:0".
  std::size_t c1 = opt.find(':'), c2 = opt.find(':', c1 + 1), c3 = opt.find(':', c2 + 1);
  EXPECT_EQ(opt.substr(c3 + 1, opt.find('"', c3) - c3 - 1), "7.25");
  EXPECT_LT(opt.find("CPU:0"), c1);
  // Commands are case-insensitive; an unknown one is ignored without an answer.
  EXPECT_TRUE(client.Send("*rst\r\n"));
  EXPECT_EQ(client.Ask("*idn?"), options.idn);
  EXPECT_EQ(client.Ask("*Opt?"), opt);
  EXPECT_EQ(instrument.sim().Received("command"), "*IDN?\r\n*OPT?\r\n*rst\r\n*idn?\r\n*Opt?\r\n");
}

TEST(CommandPort, CatalogListsTheCurrentDirectory) {
  sim::Options options;
  options.used = "123";
  options.free = " 45x";  // sent as given, however odd
  SimInstrument instrument(options);
  fs::create_directories(instrument.OnDrive("SYSTEM"));
  fs::create_directories(instrument.OnDrive("KMR5/SIGNAL"));
  std::ofstream(instrument.OnDrive("A.BIN")) << "12345";
  std::ofstream(instrument.OnDrive("KMR5/SIGNAL/S.SIG")) << "";
  Client client(instrument.address());
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.Ask("mmem:cat?"), "123, 45x,\"A.BIN,BIN,5\",\"KMR5/\",\"SYSTEM/\"");
  EXPECT_TRUE(client.Send("MMEM:CDIR \"/F0:/KMR5/\"\r\n"));
  EXPECT_EQ(client.Ask("MMEM:CAT?"), "123, 45x,\"SIGNAL/\"");
  EXPECT_TRUE(client.Send("mmem:cdir \"SIGNAL\"\r\n"));  // relative to the current one
  EXPECT_EQ(client.Ask("mmem:cat?"), "123, 45x,\"S.SIG,BIN,0\"");
  EXPECT_TRUE(client.Send("mmem:cdir \"/F0:\"\r\n"));  // the root without its slash
  EXPECT_EQ(client.Ask("mmem:cat?"), "123, 45x,\"A.BIN,BIN,5\",\"KMR5/\",\"SYSTEM/\"");
  EXPECT_TRUE(client.Send("mmem:cdir \"/F0:/NOWHERE\"\r\n"));
  EXPECT_EQ(client.Ask("mmem:cat?"), "123, 45x,");
}

TEST(CommandPort, MakesDirectoriesRelativeToTheCurrentOneAndNeverOutside) {
  SimInstrument instrument;
  fs::create_directories(instrument.OnDrive("KMR5"));
  Client client(instrument.address());
  ASSERT_TRUE(client.connected());
  EXPECT_TRUE(client.Send("mmem:cdir \"/F0:/\"\r\nmmem:mdir \"FLEX\"\r\n"));
  EXPECT_TRUE(client.Send("mmem:cdir \"/F0:/KMR5\"\r\nMMEM:MDIR \"SIGNAL\"\r\n"));
  EXPECT_TRUE(client.Send("mmem:mdir \"../../escaped\"\r\n"));
  EXPECT_TRUE(client.Send("mmem:mdir \"/F0:/../escaped2\"\r\n"));
  EXPECT_EQ(client.Ask("mmem:cat?"), "12000000,20000000,\"SIGNAL/\"");  // all done by now
  EXPECT_TRUE(fs::is_directory(instrument.OnDrive("FLEX")));
  EXPECT_TRUE(fs::is_directory(instrument.OnDrive("KMR5/SIGNAL")));
  const fs::path outside = fs::path(instrument.drive()).parent_path();
  EXPECT_FALSE(fs::exists(outside / "escaped"));
  EXPECT_FALSE(fs::exists(outside / "escaped2"));
  EXPECT_FALSE(fs::exists(fs::path(instrument.drive()) / "escaped"));
}

TEST(CommandPort, BlockBetweenCommandsWritesTheFile) {
  SimInstrument instrument;
  fs::create_directories(instrument.OnDrive("KMR5"));
  Client client(instrument.address());
  ASSERT_TRUE(client.connected());
  // Block bytes may hold anything, line ends, quotes and "#" included.
  const std::string data = std::string("a\nb\"#\r\n\0z", 10);
  EXPECT_EQ(client.Ask("*IDN?"), sim::Options{}.idn);
  EXPECT_TRUE(client.Send("MMEM:DATA \"/F0:/KMR5/X Y.BIN\",#210" + data + "\r\n"));
  EXPECT_TRUE(client.Send("mmem:cdir \"/F0:/KMR5\"\r\nmmem:data \"REL.BIN\",#10\n"));
  EXPECT_EQ(client.Ask("mmem:cat?"), "12000000,20000000,\"REL.BIN,BIN,0\",\"X Y.BIN,BIN,10\"");
  EXPECT_EQ(ReadFile(instrument.OnDrive("KMR5/X Y.BIN")), data);
  EXPECT_TRUE(fs::exists(instrument.OnDrive("KMR5/REL.BIN")));
  EXPECT_TRUE(instrument.sim().BlockErrors().empty());
}

// A read-back names a path; only a regular file is answered by a block (an empty
// file by the empty block "#10"). Any other path gets the error line, so that a
// client never reads "an empty file" where there is none.
TEST(CommandPort, ReadBackAnswersABlockOnlyForAFile) {
  SimInstrument instrument;
  fs::create_directories(instrument.OnDrive("KMR5"));
  std::ofstream(instrument.OnDrive("KMR5/EMPTY.BIN")) << "";
  std::ofstream(instrument.OnDrive("KMR5/FIVE.BIN")) << "12345";
  const struct {
    const char* name;
    const char* path;
    const char* line;
  } rows[] = {
      {"missing file", "/F0:/NOPE.BIN", "-256,\"File name not found\""},
      {"folder", "/F0:/KMR5", "-256,\"File name not found\""},
      {"drive root", "/F0:/", "-256,\"File name not found\""},
      {"file in a missing folder", "/F0:/NOWHERE/A.BIN", "-256,\"File name not found\""},
      {"empty file", "/F0:/KMR5/EMPTY.BIN", "#10"},
      {"file", "/F0:/KMR5/FIVE.BIN", "#1512345"},
  };
  Client client(instrument.address());
  ASSERT_TRUE(client.connected());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(client.Ask(std::string("mmem:data? \"") + row.path + "\""), row.line);
  }
  // The connection still answers after the error lines.
  EXPECT_EQ(client.Ask("*IDN?"), sim::Options{}.idn);
}

struct BadBlock {
  const char* name;
  std::string bytes;  // sent, then the client closes
  std::string file;   // must not exist on the drive afterwards
  // False when the target lies off the drive or in a missing folder, where no file
  // of that name can be.
  bool targetCanExist = true;
};

void PrintTo(const BadBlock& b, std::ostream* os) { *os << b.name; }

// Everything on the simulated drive, as paths below it: a temporary file that the
// simulator left beside a target shows up here whatever its name.
std::set<std::string> DriveContents(const SimInstrument& instrument) {
  std::set<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(instrument.drive()))
    entries.insert(fs::relative(e.path(), instrument.drive()).string());
  return entries;
}

// Sends a bad block on a connection of its own and waits until the simulator has
// given up on it.
void SendBadBlock(SimInstrument& instrument, const BadBlock& block) {
  {
    Client client(instrument.address());
    ASSERT_TRUE(client.connected());
    EXPECT_TRUE(client.Send(block.bytes));
  }
  ASSERT_TRUE(WaitUntil([&] { return !instrument.sim().BlockErrors().empty(); }));
  EXPECT_EQ(instrument.sim().BlockErrors().size(), 1u);
}

class CommandPortBadBlock : public testing::TestWithParam<BadBlock> {};

TEST_P(CommandPortBadBlock, LeavesNoFileAndRecordsAnError) {
  const BadBlock& c = GetParam();
  SimInstrument instrument;
  SendBadBlock(instrument, c);
  EXPECT_FALSE(fs::exists(instrument.OnDrive(c.file)));
  EXPECT_FALSE(fs::exists(fs::path(instrument.drive()).parent_path() / c.file));
  // Neither the file nor a temporary one for it.
  EXPECT_EQ(DriveContents(instrument), std::set<std::string>{});
}

// A block that fails must not cost the instrument the file it would have replaced.
class CommandPortBadBlockOverAFile : public testing::TestWithParam<BadBlock> {};

TEST_P(CommandPortBadBlockOverAFile, LeavesTheExistingFileUnchanged) {
  const BadBlock& c = GetParam();
  SimInstrument instrument;
  std::ofstream(instrument.OnDrive(c.file), std::ios::binary) << "old contents";
  SendBadBlock(instrument, c);
  EXPECT_EQ(ReadFile(instrument.OnDrive(c.file)), "old contents");
  EXPECT_EQ(DriveContents(instrument), std::set<std::string>{c.file});
}

const BadBlock kBadBlocks[] = {
    {"ClosedInTheData", "mmem:data \"/F0:/X.BIN\",#15ab", "X.BIN"},
    {"ClosedInTheHeader", "mmem:data \"/F0:/X.BIN\",#2", "X.BIN"},
    {"ClosedBeforeTheHeader", "mmem:data \"/F0:/X.BIN\",", "X.BIN"},
    {"NoLineEndAfterTheData", "mmem:data \"/F0:/X.BIN\",#13abc", "X.BIN"},
    {"ExtraBytesAfterTheData", "mmem:data \"/F0:/X.BIN\",#13abcd\r\n", "X.BIN"},
    {"IndefiniteLength", "mmem:data \"/F0:/X.BIN\",#0abc\r\n", "X.BIN"},
    {"LengthNotDigits", "mmem:data \"/F0:/X.BIN\",#2a1abc\r\n", "X.BIN"},
    {"PathOutsideTheDrive", "mmem:data \"/F0:/../X.BIN\",#13abc\r\n", "X.BIN", false},
    {"FolderMissing", "mmem:data \"/F0:/NONE/X.BIN\",#13abc\r\n", "NONE/X.BIN", false},
};

// The rows whose target could already be a file on the drive.
std::vector<BadBlock> BadBlocksOverAFile() {
  std::vector<BadBlock> rows;
  for (const auto& row : kBadBlocks)
    if (row.targetCanExist) rows.push_back(row);
  return rows;
}

std::string BadBlockName(const testing::TestParamInfo<BadBlock>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, CommandPortBadBlock, testing::ValuesIn(kBadBlocks), BadBlockName);
INSTANTIATE_TEST_SUITE_P(Cases, CommandPortBadBlockOverAFile,
                         testing::ValuesIn(BadBlocksOverAFile()), BadBlockName);

TEST(CommandPortFaults, RefuseLeavesNothingListening) {
  SimInstrument instrument(WithFault("refuse"));
  Client client(instrument.address());
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(platform::LastSocketError(), platform::kWsaEconnrefused);
}

TEST(CommandPortFaults, SilentReadsButNeverAnswers) {
  testing_support::TimeoutsGuard guard;
  platform::Timeouts shortWait = platform::GetTimeouts();
  shortWait.io = std::chrono::milliseconds(300);
  platform::SetTimeouts(shortWait);
  SimInstrument instrument(WithFault("silent"));
  Client client(instrument.address());
  ASSERT_TRUE(client.connected());
  std::string line;
  EXPECT_TRUE(client.Send("*IDN?\r\n"));
  EXPECT_FALSE(client.Line(line));
  EXPECT_EQ(platform::LastSocketError(), platform::kWsaEtimedout);
  EXPECT_EQ(line, "");
  EXPECT_EQ(instrument.sim().Received("command"), "*IDN?\r\n");
}

TEST(CommandPortFaults, SilentCatalogAnswersEverythingButTheCatalog) {
  testing_support::TimeoutsGuard guard;
  platform::Timeouts shortWait = platform::GetTimeouts();
  shortWait.io = std::chrono::milliseconds(300);
  platform::SetTimeouts(shortWait);
  SimInstrument instrument(WithFault("silent-catalog"));
  Client client(instrument.address());
  ASSERT_TRUE(client.connected());
  std::string line;
  ASSERT_TRUE(client.Send("*IDN?\r\nmmem:cdir \"/F0:\"\r\nmmem:cat?\r\n"));
  EXPECT_TRUE(client.Line(line));
  EXPECT_EQ(line, instrument.sim().options().idn);
  EXPECT_FALSE(client.Line(line));
  EXPECT_EQ(platform::LastSocketError(), platform::kWsaEtimedout);
  // Still listening: a query after the catalog is answered.
  ASSERT_TRUE(client.Send("*OPT?\r\n"));
  EXPECT_TRUE(client.Line(line));
  EXPECT_EQ(line, "\"CPU:0:MAIN:5.6\",\"MEM:64MB\"");
}

TEST(CommandPortFaults, AnswersThatGoWrong) {
  const struct {
    const char* fault;
    const char* query;
    std::string partial;  // what arrives before the connection ends ("" = a whole line)
    std::string line;     // the whole line, when one comes
  } rows[] = {
      {"close-mid-line", "*IDN?", "ZEMI/KORVALDEN,Q", ""},
      {"close-mid-line", "mmem:cat?", "12000000,", ""},
      {"no-catalog-comma", "mmem:cat?", "", "12000000,20000000"},
      {"no-cpu-option", "*OPT?", "", "\"MAIN:5.6\",\"MEM:64MB\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.fault) + " " + row.query);
    SimInstrument instrument(WithFault(row.fault));
    Client client(instrument.address());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.Send(std::string(row.query) + "\r\n"));
    std::string line;
    if (row.line.empty()) {
      EXPECT_FALSE(client.Line(line));
      EXPECT_EQ(line, row.partial);
    } else {
      EXPECT_TRUE(client.Line(line));
      EXPECT_EQ(line, row.line);
    }
  }
}

TEST(CommandPortFaults, ResetsTheConnection) {
  const struct {
    const char* fault;
    std::string sent;
  } rows[] = {
      {"reset-after-command", "*IDN?\r\n"},
      {"close-on-data", "mmem:data \"/F0:/X.BIN\",#13abc\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fault);
    SimInstrument instrument(WithFault(row.fault));
    Client client(instrument.address());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.Send(row.sent));
    std::string line;
    EXPECT_FALSE(client.Line(line));
    // Wine reports a peer's reset to recv as an orderly end (no error code).
    if (!(testing_support::RunningUnderWine() && platform::LastSocketError() == 0)) {
      EXPECT_EQ(platform::LastSocketError(), platform::kWsaEconnreset);
    }
    EXPECT_FALSE(fs::exists(instrument.OnDrive("X.BIN")));
  }
}

// A drive that cannot make a folder says nothing, and one that cannot select a
// missing folder stays in the one selected before: together, the catalog asked for
// the new folder is the root's.
TEST(CommandPortFaults, FolderNotMadeAndNotSelected) {
  const std::string root = "12000000,20000000,\"INFO.TXT,BIN,3\"";
  const std::string empty = "12000000,20000000,";
  const struct {
    std::set<std::string> faults;
    bool made;
    std::string catalog;  // after selecting the new folder
  } rows[] = {
      {{}, true, empty},
      {{"mdir-ignored"}, false, empty},  // an unknown folder lists nothing
      {{"cdir-missing-ignored"}, true, empty},
      {{"mdir-ignored", "cdir-missing-ignored"}, false, root},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.faults));
    SimInstrument instrument(testing_support::WithFaults(row.faults));
    std::ofstream(instrument.OnDrive("INFO.TXT")) << "old";
    Client client(instrument.address());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.Send("mmem:cdir \"/F0:/\"\r\nmmem:mdir \"NEW\"\r\n"));
    EXPECT_EQ(client.Ask("mmem:cat?"), row.made ? root + ",\"NEW/\"" : root);
    EXPECT_EQ(fs::is_directory(instrument.OnDrive("NEW")), row.made);
    ASSERT_TRUE(client.Send("mmem:cdir \"/F0:/NEW\"\r\n"));
    EXPECT_EQ(client.Ask("mmem:cat?"), row.catalog);
  }
}

// A drive still writing a new file to its flash: the catalog leaves the file out at
// first, then lists it one byte short, then as it is. Other files are listed as ever.
// The test moves the simulator's clock itself, so each phase is asked for in turn
// however busy the machine is.
TEST(CommandPortFaults, CatalogLagsBehindANewFile) {
  using namespace std::chrono_literals;
  const auto start = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> elapsedMs{0};
  sim::Options options = WithFault("catalog-lags");
  options.clock = [&] { return start + std::chrono::milliseconds(elapsedMs.load()); };
  SimInstrument instrument(options);
  std::ofstream(instrument.OnDrive("OLD.BIN")) << "old";
  Client client(instrument.address());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.Send("mmem:data \"/F0:/A.BIN\",#15hello\r\n"));
  // The block is stored when the catalog is answered: one connection, in order.
  const std::string before = "12000000,20000000,\"OLD.BIN,BIN,3\"";
  EXPECT_EQ(client.Ask("mmem:cat?"), before);
  EXPECT_EQ(ReadFile(instrument.OnDrive("A.BIN")), "hello") << "stored all the same";
  const struct {
    std::chrono::milliseconds age;
    std::string catalog;
  } phases[] = {
      {sim::Simulator::kCatalogLag / 2 - 1ms, before},
      {sim::Simulator::kCatalogLag / 2, "12000000,20000000,\"A.BIN,BIN,4\",\"OLD.BIN,BIN,3\""},
      {sim::Simulator::kCatalogLag - 1ms, "12000000,20000000,\"A.BIN,BIN,4\",\"OLD.BIN,BIN,3\""},
      {sim::Simulator::kCatalogLag, "12000000,20000000,\"A.BIN,BIN,5\",\"OLD.BIN,BIN,3\""},
  };
  for (const auto& phase : phases) {
    SCOPED_TRACE(phase.age.count());
    elapsedMs = phase.age.count();
    EXPECT_EQ(client.Ask("mmem:cat?"), phase.catalog);
  }
}

// Every QV450 drive holds SYSTEM, where the system files go: a simulator that serves
// a QV450's drive (as qv450-sim does) makes it on a drive folder that lacks it,
// leaves one that is there as it is, and does not start where a file takes its name.
TEST(SimulatorDrive, HoldsSystemFromTheStart) {
  const struct {
    const char* name;
    const char* existing;  // "": nothing; "folder": SYSTEM/KEEP.BIN; "file": a file SYSTEM
    bool starts;
  } rows[] = {
      {"fresh drive", "", true},
      {"drive that has it", "folder", true},
      {"a file of that name", "file", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing_support::TempDir drive;
    const std::string existing = row.existing;
    if (existing == "folder") drive.Write("SYSTEM/KEEP.BIN", "kept");
    if (existing == "file") drive.Write("SYSTEM", "a file");
    sim::Options options;
    options.address = testing_support::UnusedLoopbackAddress();
    options.drive = drive.path();
    options.systemFolder = true;
    sim::Simulator simulator(options);
    std::string error;
    ASSERT_EQ(simulator.Start(error), row.starts) << error;
    if (!row.starts) {
      EXPECT_NE(error.find("SYSTEM"), std::string::npos) << error;
      EXPECT_EQ(ReadFile(drive.path() + "/SYSTEM"), "a file");
      continue;
    }
    EXPECT_TRUE(fs::is_directory(drive.path() + "/SYSTEM"));
    if (existing == "folder")
      EXPECT_EQ(ReadFile(drive.path() + "/SYSTEM/KEEP.BIN"), "kept");
    else
      EXPECT_TRUE(fs::is_empty(drive.path() + "/SYSTEM"));
    {
      Client client(options.address);
      ASSERT_TRUE(client.connected());
      EXPECT_EQ(client.Ask("mmem:cat?"), "12000000,20000000,\"SYSTEM/\"");
    }  // closed before the stop: wine wakes no receive for a shutdown
    simulator.Stop();
  }
}

TEST(CommandPortFaults, EveryFaultHasAKebabCaseNameAndADescription) {
  std::set<std::string> names;
  for (const auto& f : sim::CommandPortFaults()) {
    SCOPED_TRACE(f.name);
    const std::string name = f.name;
    EXPECT_TRUE(names.insert(name).second) << "named twice";
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos);
    EXPECT_NE(std::string(f.description), "");
    EXPECT_EQ(std::string(f.description).find('\n'), std::string::npos);
  }
  for (const char* needed :
       {"refuse", "silent", "close-mid-line", "no-catalog-comma", "catalog-lags", "mdir-ignored",
        "cdir-missing-ignored"})
    EXPECT_EQ(names.count(needed), 1u) << needed;
}

}  // namespace
