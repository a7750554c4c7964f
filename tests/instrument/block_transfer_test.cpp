#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "instrument/tcp_comm.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "tests/instrument/channel_helpers.h"
#include "tests/support/recording_failures.h"
#include "tests/support/recording_ui.h"
#include "tests/support/sim_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ErrorReport;
using testing_support::PatternBytes;
using testing_support::ReadFile;
using testing_support::RecordingUi;
using testing_support::SimInstrument;
using testing_support::SocketErrorReport;
using testing_support::Reported;
using testing_support::RecordingFailures;
using testing_support::TempDir;
using testing_support::UiEvent;
using testing_support::WaitUntil;

std::vector<Reported> Concat(std::vector<Reported> a, const std::vector<Reported>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The data connections the simulator saw (those that carried a "mmem:data" block).
std::vector<std::string> DataConnections(SimInstrument& instrument) {
  std::vector<std::string> blocks;
  for (const auto& c : instrument.sim().Transcript())
    if (c.service == "command" && c.received.rfind("mmem:data", 0) == 0)
      blocks.push_back(c.received);
  return blocks;
}

class BlockTransfer : public testing::Test {
 protected:
  void SetUp() override {
    // As the tree transfer does: the command connection gives the address and is
    // closed before the block goes out on a connection of its own.
    tcp_.SetFailureReporter(failures_.Reporter());
    ASSERT_TRUE(tcp_.Connect(instrument_.address()));
    tcp_.Disconnect();
  }
  void TearDown() override {
    // A failed worker finishes after WriteFile has returned; let it end before the
    // recording reporter goes away.
    EXPECT_TRUE(WaitUntil([] { return platform::WorkersRunning() == 0; }));
  }
  // Waits until the simulator has written `relative` with `content`, or has given up
  // on a block; returns the file as it is on the drive.
  std::string DriveFileAfterTransfer(const std::string& relative, const std::string& content) {
    // WriteFile returns as soon as the last byte is sent; the simulator may still be
    // taking the block then.
    WaitUntil([&] {
      return (fs::exists(instrument_.OnDrive(relative)) &&
              ReadFile(instrument_.OnDrive(relative)) == content) ||
             !instrument_.sim().BlockErrors().empty();
    });
    return ReadFile(instrument_.OnDrive(relative));
  }
  // Waits until the simulator has seen the end of a failed block.
  std::vector<std::string> BlockErrorsAfterFailure() {
    WaitUntil([&] { return !instrument_.sim().BlockErrors().empty(); });
    return instrument_.sim().BlockErrors();
  }

  SimInstrument instrument_;
  TempDir local_;
  RecordingFailures failures_;
  CTCPComm tcp_;
};

// ---------------------------------------------------------------- sizes

struct SizeCase {
  const char* name;
  std::size_t size;
  std::string remote;  // below "/F0:/"
  std::string header;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class BlockSizes : public BlockTransfer, public testing::WithParamInterface<SizeCase> {};

TEST_P(BlockSizes, CommandHeaderDataAndLineEndArriveByteExact) {
  const SizeCase& c = GetParam();
  fs::create_directories(fs::path(instrument_.OnDrive(c.remote)).parent_path());
  const std::string content = PatternBytes(c.size, static_cast<unsigned>(c.size) + 7);
  const std::string file = local_.Write("file.bin", content);
  const std::string remote = "/F0:/" + c.remote;

  EXPECT_EQ(tcp_.WriteFile(file.c_str(), remote), 1);
  EXPECT_EQ(tcp_.TransferState(), 1);
  EXPECT_FALSE(tcp_.m_bConnected);  // the command connection is not touched

  const std::string onDrive = DriveFileAfterTransfer(c.remote, content);
  EXPECT_TRUE(onDrive == content) << "drive file has " << onDrive.size() << " bytes, sent "
                                  << content.size();
  const auto blocks = DataConnections(instrument_);
  ASSERT_EQ(blocks.size(), 1u);
  const std::string expected = "mmem:data \"" + remote + "\"," + c.header + content + "\r\n";
  EXPECT_TRUE(blocks[0] == expected)
      << "wire has " << blocks[0].size() << " bytes, expected " << expected.size();
  EXPECT_EQ(blocks[0].substr(0, 13 + remote.size() + c.header.size()),
            "mmem:data \"" + remote + "\"," + c.header);
  EXPECT_TRUE(instrument_.sim().BlockErrors().empty());
  EXPECT_TRUE(failures_.Reports().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BlockSizes,
    testing::Values(SizeCase{"Empty", 0, "EMPTY.BIN", "#10"},
                    SizeCase{"OneByte", 1, "ONE.BIN", "#11"},
                    SizeCase{"ChunkLessOne", 32767, "KMR5/SIGNAL/A.SIG", "#532767"},
                    SizeCase{"OneChunk", 32768, "B.SIG", "#532768"},
                    SizeCase{"ChunkAndOne", 32769, "C.SIG", "#532769"},
                    SizeCase{"SeveralMiB", 3 * 1048576 + 11, "SYSTEM/BIG.BIN", "#73145739"},
                    SizeCase{"SpacesInThePath", 100, "MY DIR/a b.sig", "#3100"}),
    [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- before anything is sent

TEST_F(BlockTransfer, UnreadableLocalFileCostsTheInstrumentNothing) {
  const struct {
    const char* name;
    std::string path;
  } rows[] = {
      {"missing", local_.path() + "/missing.bin"},
      {"a folder", local_.MakeDir("folder")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    failures_.Clear();
    EXPECT_EQ(tcp_.WriteFile(row.path.c_str(), "/F0:/X.BIN"), 0);
    EXPECT_EQ(failures_.Reports(), ErrorReport("Error: cannot Read From File"));
  }
  EXPECT_EQ(instrument_.sim().Transcript().size(), 1u);  // only the command connection
}

TEST_F(BlockTransfer, FileTooLargeForTheHeaderIsRefusedBeforeSending) {
  const std::string file = local_.Write("huge.bin", "");
  fs::resize_file(file, 1000000000);  // sparse: takes no disk space
  EXPECT_EQ(tcp_.WriteFile(file.c_str(), "/F0:/HUGE.BIN"), 0);
  EXPECT_EQ(failures_.Reports(), ErrorReport("Error: cannot send \"" + file +
                                   "\": a block transfer takes files below 1000000000 bytes only"));
  EXPECT_EQ(instrument_.sim().Transcript().size(), 1u);
}

// Without a worker nobody would ever set the state: WriteFile must not wait for it.
TEST_F(BlockTransfer, WorkerThatCannotStartIsAFailureNotAWait) {
  const std::string file = local_.Write("a.bin", "abc");
  platform::SetStartWorkerFails(true);
  const int result = tcp_.WriteFile(file.c_str(), "/F0:/A.BIN");
  platform::SetStartWorkerFails(false);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(tcp_.TransferState(), -1);
  EXPECT_EQ(failures_.Reports(),
            ErrorReport("Error: cannot start the transfer of \"" + file + "\""));
  EXPECT_EQ(platform::WorkersRunning(), 0);
  EXPECT_EQ(instrument_.sim().Transcript().size(), 1u);
}

// The tree transfer reads the state after each file; a file refused before any worker
// ran must not read as the previous file's success.
TEST_F(BlockTransfer, RefusedFileReadsAsFailedAfterASuccessfulOne) {
  const std::string good = local_.Write("good.bin", "abc");
  const std::string huge = local_.Write("huge.bin", "");
  fs::resize_file(huge, 1000000000);  // sparse: takes no disk space
  const struct {
    const char* name;
    std::string path;
    bool workerFails;
  } rows[] = {
      {"missing", local_.path() + "/missing.bin", false},
      {"a folder", local_.MakeDir("folder"), false},
      {"too large for the header", huge, false},
      {"worker cannot start", good, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(tcp_.WriteFile(good.c_str(), "/F0:/GOOD.BIN"), 1);
    ASSERT_EQ(tcp_.TransferState(), 1);
    platform::SetStartWorkerFails(row.workerFails);
    const int result = tcp_.WriteFile(row.path.c_str(), "/F0:/X.BIN");
    platform::SetStartWorkerFails(false);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(tcp_.TransferState(), -1);
    EXPECT_FALSE(tcp_.TransferWorkerRunning());
  }
}

// ---------------------------------------------------------------- worker failures

TEST_F(BlockTransfer, UnreachableInstrument) {
  tcp_.m_strHostAddress = testing_support::UnusedLoopbackAddress();
  const std::string file = local_.Write("a.bin", "abc");
  EXPECT_EQ(tcp_.WriteFile(file.c_str(), "/F0:/A.BIN"), 0);
  EXPECT_EQ(tcp_.TransferState(), -1);
  ASSERT_TRUE(WaitUntil([] { return platform::WorkersRunning() == 0; }));
  EXPECT_EQ(failures_.Reports(), ErrorReport("Error: cannot Connect"));
}

// The worker's file and the measured size disagree: the test changes the file at the
// moment the worker has sent the header and is about to read (a hook of the worker),
// so the outcome never depends on timing.
TEST_F(BlockTransfer, FileThatChangesSizeWhileSentFailsWithoutExtraBytes) {
  const struct {
    const char* name;
    std::size_t size;
    std::size_t changedTo;
  } rows[] = {
      {"shrinks", 100000, 50000},
      {"grows", 40000, 90000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimInstrument instrument;
    CTCPComm tcp;
    tcp.SetFailureReporter(failures_.Reporter());
    ASSERT_TRUE(tcp.Connect(instrument.address()));
    tcp.Disconnect();
    failures_.Clear();
    const std::string content = PatternBytes(row.size);
    const std::string file = local_.Write(std::string(row.name) + ".bin", content);
    tcp.SetBlockTransferHook([&](BlockTransferStage stage, platform::Socket&) {
      if (stage == BlockTransferStage::kBeforeData) fs::resize_file(file, row.changedTo);
    });
    EXPECT_EQ(tcp.WriteFile(file.c_str(), "/F0:/X.BIN"), 0);
    EXPECT_EQ(tcp.TransferState(), -1);
    ASSERT_TRUE(WaitUntil([] { return platform::WorkersRunning() == 0; }));
    EXPECT_EQ(failures_.Reports(), ErrorReport("Error File Read"));
    // One full chunk went out; never a byte more than the header announced.
    WaitUntil([&] { return !instrument.sim().BlockErrors().empty(); });
    EXPECT_EQ(instrument.sim().BlockErrors().size(), 1u);
    const auto blocks = DataConnections(instrument);
    ASSERT_EQ(blocks.size(), 1u);
    const std::string header = "mmem:data \"/F0:/X.BIN\",#" +
                               std::to_string(std::to_string(row.size).size()) +
                               std::to_string(row.size);
    EXPECT_TRUE(blocks[0] == header + content.substr(0, kBlockChunkSize));
    EXPECT_FALSE(fs::exists(instrument.OnDrive("X.BIN")));
  }
}

// A send that fails at each stage of the transfer; the worker breaks its own
// connection at that stage through the hook.
struct SendFailure {
  const char* name;
  BlockTransferStage stage;
  std::vector<Reported> shown;
  bool blockBegun;  // the instrument saw the block start (and records it cut short)
};

void PrintTo(const SendFailure& c, std::ostream* os) { *os << c.name; }

class BlockSendFailure : public BlockTransfer, public testing::WithParamInterface<SendFailure> {};

TEST_P(BlockSendFailure, IsAFailureWithTheSocketError) {
  const SendFailure& c = GetParam();
  const std::string file = local_.Write("a.bin", PatternBytes(40000));
  tcp_.SetBlockTransferHook([&](BlockTransferStage stage, platform::Socket& socket) {
    if (stage == c.stage) socket.Shutdown();
  });
  EXPECT_EQ(tcp_.WriteFile(file.c_str(), "/F0:/A.BIN"), 0);
  EXPECT_EQ(tcp_.TransferState(), -1);
  ASSERT_TRUE(WaitUntil([] { return platform::WorkersRunning() == 0; }));
  EXPECT_EQ(failures_.Reports(), c.shown);
  if (c.blockBegun) {
    EXPECT_EQ(BlockErrorsAfterFailure().size(), 1u);
  } else {
    EXPECT_TRUE(DataConnections(instrument_).empty());
  }
  EXPECT_FALSE(fs::exists(instrument_.OnDrive("A.BIN")));
}

// A send on a socket this side has shut down: POSIX reports a broken pipe (shown as a
// reset), Windows its own code for it.
#ifdef _WIN32
const char* const kSendAfterShutdown = "Cannot send after socket shutdown.";
#else
const char* const kSendAfterShutdown = "Connection reset by peer.";
#endif

INSTANTIATE_TEST_SUITE_P(
    Stages, BlockSendFailure,
    testing::Values(SendFailure{"Command", BlockTransferStage::kConnected,
                                Concat(SocketErrorReport(kSendAfterShutdown),
                                       ErrorReport("Error: cannot Send")),
                                false},
                    SendFailure{"Chunk", BlockTransferStage::kBeforeData,
                                SocketErrorReport(kSendAfterShutdown), true},
                    // The block without its line end is not taken: never reported as success.
                    SendFailure{"ClosingLineEnd", BlockTransferStage::kBeforeTerminator,
                                SocketErrorReport(kSendAfterShutdown), true}),
    [](const testing::TestParamInfo<SendFailure>& info) { return info.param.name; });

// The instrument drops the connection while the data streams: no broken-pipe signal on
// the worker thread, a socket error box, and no file.
TEST(BlockTransferInstrument, DroppingTheConnectionFailsTheTransfer) {
  sim::Options options;
  options.faults.insert("close-on-data");
  SimInstrument instrument(options);
  TempDir local;
  RecordingFailures failures;
  CTCPComm tcp;
  tcp.SetFailureReporter(failures.Reporter());
  ASSERT_TRUE(tcp.Connect(instrument.address()));
  tcp.Disconnect();
  // Larger than every socket buffer can hold, so the send meets the reset.
  const std::string file = local.Write("big.bin", PatternBytes(16 << 20));
  EXPECT_EQ(tcp.WriteFile(file.c_str(), "/F0:/BIG.BIN"), 0);
  ASSERT_TRUE(WaitUntil([] { return platform::WorkersRunning() == 0; }));
  EXPECT_EQ(failures.Reports(), SocketErrorReport("Connection reset by peer."));
  EXPECT_FALSE(fs::exists(instrument.OnDrive("BIG.BIN")));
}

#ifndef _WIN32  // Windows has no descriptor limit to run out of.
// Runs in a child process: the descriptor limit leaves room for the local file that
// WriteFile opens, and none for the worker's socket.
void WriteFileWithoutASocket() {
  TempDir local;
  const std::string file = local.Write("a.bin", "abc");
  RecordingFailures failures;
  const int lowestFree = ::dup(0);
  ::close(lowestFree);
  rlimit limit{static_cast<rlim_t>(lowestFree) + 1, static_cast<rlim_t>(lowestFree) + 1};
  setrlimit(RLIMIT_NOFILE, &limit);
  CTCPComm tcp;
  tcp.SetFailureReporter(failures.Reporter());
  tcp.m_strHostAddress = "127.0.0.1";
  const int result = tcp.WriteFile(file.c_str(), "/F0:/A.BIN");
  WaitUntil([] { return platform::WorkersRunning() == 0; });
  std::_Exit(result == 0 && tcp.TransferState() == -1 &&
                     failures.Reports() == ErrorReport("Error: cannot create socket")
                 ? 0
                 : 1);
}

TEST(BlockTransferDeathTest, WorkerSocketThatCannotBeCreated) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' own checks need file descriptors (they probe memory through a pipe).
  GTEST_SKIP() << "cannot run short of file descriptors under a sanitizer";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(WriteFileWithoutASocket(), testing::ExitedWithCode(0), "");
}
#endif

// WriteFile returns as soon as the worker has published its failure, while the worker's
// box is still open; the caller may then delete the channel object. The worker must
// not touch it afterwards (the sanitizer builds catch a use after free).
TEST(BlockTransferWorker, OutlivesTheObjectThatStartedIt) {
  TempDir local;
  RecordingFailures failures(RecordingFailures::Held{});
  auto tcp = std::make_unique<CTCPComm>();
  tcp->SetFailureReporter(failures.Reporter());
  tcp->m_strHostAddress = testing_support::UnusedLoopbackAddress();
  const std::string file = local.Write("a.bin", "abc");
  EXPECT_EQ(tcp->WriteFile(file.c_str(), "/F0:/A.BIN"), 0);
  EXPECT_TRUE(tcp->TransferWorkerRunning());  // held in its report
  tcp.reset();
  failures.Dismiss();
  ASSERT_TRUE(WaitUntil([] { return platform::WorkersRunning() == 0; }));
  EXPECT_EQ(failures.Reports(), ErrorReport("Error: cannot Connect"));
}

// A host that counts repaints and can hold a block's worker until the window has
// been repainted a number of times.
class RepaintGateUi : public RecordingUi {
 public:
  void Repaint() override {
    RecordingUi::Repaint();
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
  }
  // Waits (bounded) on the worker's thread until the window was repainted `count` times.
  bool AwaitRepaints(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return Repaints() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

// The window is repainted while the worker sends: this block's worker goes on only
// after three repaints.
TEST(BlockTransferWorker, WaitRepaintsTheUserInterfaceWhileTheWorkerRuns) {
  SimInstrument instrument;
  TempDir local;
  RepaintGateUi ui;
  platform::MarkUiThread();
  CTCPComm tcp;
  ASSERT_TRUE(tcp.Connect(instrument.address()));
  tcp.Disconnect();
  bool held = false;
  tcp.SetBlockTransferHook([&](BlockTransferStage stage, platform::Socket&) {
    if (stage == BlockTransferStage::kBeforeData) held = ui.AwaitRepaints(3);
  });
  const std::string file = local.Write("a.bin", "abc");
  EXPECT_EQ(tcp.WriteFile(file.c_str(), "/F0:/A.BIN"), 1);
  EXPECT_TRUE(held);
  EXPECT_GE(ui.Repaints(), 3);
  platform::UnmarkUiThread();
}

// WriteFile returns once the worker has published its result, not at the next of
// its 300 ms repaints: a small block takes a few milliseconds, so most of these
// transfers end before the first repaint is due. (A wait that slept out its period
// before looking repaints at least once on every transfer.)
TEST(BlockTransferWorker, WaitEndsWithTheWorkerNotAtTheNextRepaint) {
  SimInstrument instrument;
  TempDir local;
  RecordingUi ui;
  platform::MarkUiThread();
  CTCPComm tcp;
  ASSERT_TRUE(tcp.Connect(instrument.address()));
  tcp.Disconnect();
  const std::string file = local.Write("a.bin", "abc");
  int withoutRepaint = 0;
  for (int i = 0; i < 5; ++i) {
    ui.Clear();
    ASSERT_EQ(tcp.WriteFile(file.c_str(), "/F0:/A" + std::to_string(i) + ".BIN"), 1);
    if (ui.Repaints() == 0) ++withoutRepaint;
  }
  EXPECT_GE(withoutRepaint, 1);
  platform::UnmarkUiThread();
}

}  // namespace
