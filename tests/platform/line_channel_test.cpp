// The line channel under both text protocols: where a line ends in the bytes that
// have arrived (pure), and the channel over a real connection: what stays buffered
// for the next line, and how each failure is named.
#include "platform/line_channel.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/thread.h"
#include "tests/support/scripted_peer.h"
#include "tests/support/test_helpers.h"

namespace {

using platform::LineScan;

TEST(ScanLineTest, FindsTheFirstLineWithinTheLimit) {
  struct Row {
    const char* name;
    std::string buffered;
    std::size_t maxBytes;
    std::size_t scanned;
    LineScan::Status status;
    std::size_t consumed;
    std::string line;
  };
  const Row rows[] = {
      {"CrLf", "abc\r\nrest", 10, 0, LineScan::kComplete, 5, "abc"},
      {"BareLf", "abc\n", 10, 0, LineScan::kComplete, 4, "abc"},
      {"EmptyLine", "\n", 10, 0, LineScan::kComplete, 1, ""},
      {"CrAndZeroDroppedAnywhere", std::string("\ra\0b\rc\r\n", 8), 10, 0, LineScan::kComplete, 8,
       "abc"},
      {"NoLfYet", "abc", 10, 0, LineScan::kNeedMore, 0, ""},
      {"NothingYet", "", 10, 0, LineScan::kNeedMore, 0, ""},
      {"ExactlyTheLimitBeforeLf", "abcd\n", 4, 0, LineScan::kComplete, 5, "abcd"},
      {"OneOverTheLimitBeforeLf", "abcde\n", 4, 0, LineScan::kTooLong, 0, ""},
      {"LimitReachedWithoutLf", "abcd", 4, 0, LineScan::kNeedMore, 0, ""},
      {"LimitPassedWithoutLf", "abcde", 4, 0, LineScan::kTooLong, 0, ""},
      {"DroppedBytesCount", "\r\r\r\r\r\n", 4, 0, LineScan::kTooLong, 0, ""},
      {"ScannedPartSkipped", "abc\ndef\n", 10, 2, LineScan::kComplete, 4, "abc"},
      {"ZeroLimitTakesOnlyAnEmptyLine", "\nx", 0, 0, LineScan::kComplete, 1, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    LineScan scan = platform::ScanLine(r.buffered, r.maxBytes, r.scanned);
    EXPECT_EQ(scan.status, r.status);
    EXPECT_EQ(scan.consumed, r.consumed);
    EXPECT_EQ(scan.line, r.line);
  }
}

// A client connection to a scripted peer, read through a channel.
class LineChannelTest : public ::testing::Test {
 protected:
  void Start(std::function<void(platform::Socket&)> script) {
    peer_ = std::make_unique<testing_support::ScriptedPeer>(5000, std::move(script));
    ASSERT_TRUE(socket_.Connect(peer_->address(), 5000));
  }
  testing_support::TimeoutsGuard timeouts_;
  std::unique_ptr<testing_support::ScriptedPeer> peer_;
  platform::Socket socket_;
  platform::LineChannel channel_{socket_};
};

// The second line comes in two pieces: its end is sent only once the reader has taken
// the first line (and the reader says so), so its start has waited in the buffer.
TEST_F(LineChannelTest, BytesAfterALineStayForTheNextOne) {
  Start([](platform::Socket& s) {
    s.SendAll("first\r\nsec");
    char b;
    if (s.ReceiveByte(b) != 1) return;  // the reader has the first line
    s.SendAll("ond\nthird\n");
    s.ReceiveByte(b);
  });
  std::string line;
  ASSERT_TRUE(channel_.ReadLine(line));
  EXPECT_EQ(line, "first");
  ASSERT_TRUE(socket_.SendAll("+"));
  ASSERT_TRUE(channel_.ReadLine(line));
  EXPECT_EQ(line, "second");
  // The third line arrived with the second: it is waiting here, not in the socket.
  EXPECT_TRUE(channel_.Readable());
  ASSERT_TRUE(channel_.ReadLine(line));
  EXPECT_EQ(line, "third");
  socket_.Close();
}

TEST_F(LineChannelTest, FailuresAreNamedOneWayAndDropTheBuffer) {
  struct Row {
    const char* name;
    std::string sent;  // then the peer closes
    std::size_t maxBytes;
    int error;
  };
  const Row rows[] = {
      {"ClosedMidLine", "partial", 100, platform::kWsaEconnreset},
      {"ClosedBeforeAnyByte", "", 100, platform::kWsaEconnreset},
      {"TooLong", std::string(200, 'x') + "\n", 100, platform::kWsaEmsgsize},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    peer_.reset();
    socket_.Close();
    channel_.Clear();
    Start([&r](platform::Socket& s) { s.SendAll(r.sent); });
    std::string line = "kept";
    platform::SetLastSocketError(0);
    EXPECT_FALSE(channel_.ReadLine(line, r.maxBytes));
    EXPECT_EQ(platform::LastSocketError(), r.error);
    EXPECT_EQ(line, "kept");
  }
  peer_.reset();  // its script reads the rows
}

// A reply of several lines may share one deadline: lines that each come in time
// still fail once the reply as a whole is late.
TEST_F(LineChannelTest, OneDeadlineMayCoverSeveralLines) {
  auto t = platform::GetTimeouts();
  t.io = std::chrono::milliseconds(400);
  platform::SetTimeouts(t);
  Start([](platform::Socket& s) {
    for (int i = 0; i < 20 && s.SendAll("220-line\r\n"); ++i) platform::SleepMs(100);
  });
  const auto deadline = channel_.Deadline();
  std::string line;
  int lines = 0;
  while (channel_.ReadLine(line, 1000, deadline)) ++lines;
  EXPECT_EQ(platform::LastSocketError(), platform::kWsaEtimedout);
  EXPECT_LT(lines, 20);
  socket_.Close();
}

}  // namespace
