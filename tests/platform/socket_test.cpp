// The socket layer's error codes, measured on real loopback connections, and the
// bounded waits.
#include "platform/socket.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include "platform/win32/windows_api.h"  // EAI_* of getaddrinfo
#else
#include <netdb.h>
#endif

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/interrupt.h"
#include "platform/thread.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_helpers.h"
#include "tests/support/wine.h"

namespace {

using platform::LastSocketError;
using platform::Socket;
using testing_support::TimeoutsGuard;

// A listener on a loopback address of the test's own (any free port).
struct Listener {
  Listener() {
    for (int attempt = 0; attempt < 50 && !socket.IsOpen(); ++attempt) {
      address = testing_support::UnusedLoopbackAddress();
      if (!socket.Bind(address, 0) || !socket.Listen(4)) socket.Close();
    }
    std::uint32_t ip;
    EXPECT_TRUE(socket.LocalAddress(ip, port));
  }
  std::string address;
  std::uint16_t port = 0;
  Socket socket;
};

TEST(SocketErrorMapping, NativeErrorsMapOntoWindowsSocketsCodes) {
  const struct {
    const char* name;
    int native;
    int code;
  } rows[] = {
      {"refused", ECONNREFUSED, 10061},
      {"reset", ECONNRESET, 10054},
      {"broken pipe", EPIPE, 10054},
      {"timed out", ETIMEDOUT, 10060},
      {"host unreachable", EHOSTUNREACH, 10065},
      {"network unreachable", ENETUNREACH, 10051},
      {"address in use", EADDRINUSE, 10048},
      {"permission", EACCES, 10013},
      {"interrupted", EINTR, 10004},
      {"unknown", ENOENT, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(platform::SocketErrorFromErrno(row.native), row.code);
  }
  EXPECT_EQ(platform::SocketErrorFromResolver(EAI_NONAME), 11001);
  EXPECT_EQ(platform::SocketErrorFromResolver(EAI_AGAIN), 11002);
  EXPECT_EQ(platform::SocketErrorFromResolver(EAI_FAIL), 11003);
}

// One text for an address everywhere: the run's m_strIP, the FTP client's listening
// address, the batch's rows and log names.
TEST(DottedAddress, FirstPartFromTheTopByte) {
  const struct {
    std::uint32_t address;
    const char* text;
  } rows[] = {{0x7F000001u, "127.0.0.1"},    {0xC0A8010Au, "192.168.1.10"},
              {0x0A000000u, "10.0.0.0"},     {0x000000FFu, "0.0.0.255"},
              {0u, "0.0.0.0"},               {0xFFFFFFFFu, "255.255.255.255"}};
  for (const auto& r : rows) EXPECT_EQ(platform::DottedAddress(r.address), r.text);
}

TEST(SocketErrors, RefusedConnection) {
  Socket s;
  EXPECT_FALSE(s.Connect(testing_support::UnusedLoopbackAddress(), 5000));
  EXPECT_EQ(LastSocketError(), platform::kWsaEconnrefused);
}

TEST(SocketErrors, UnresolvableName) {
  Socket s;
  EXPECT_FALSE(s.Connect("no-such-host.invalid", 5000));
  EXPECT_EQ(LastSocketError(), platform::kWsaHostNotFound);
}

TEST(SocketErrors, ResetByThePeer) {
  Listener listener;
  Socket client;
  ASSERT_TRUE(client.Connect(listener.address, listener.port));
  Socket accepted;
  ASSERT_TRUE(listener.socket.Accept(accepted));
  accepted.Abort();
  char b;
  const int received = client.ReceiveByte(b);
  // Wine reports the reset to recv as an orderly end; the send below still fails.
  if (!(testing_support::RunningUnderWine() && received == 0)) {
    EXPECT_EQ(received, -1);
    EXPECT_EQ(LastSocketError(), platform::kWsaEconnreset);
  }
  // The dead connection fails the next send too, without a broken-pipe signal.
  EXPECT_FALSE(client.SendAll("x", 1));
  EXPECT_EQ(LastSocketError(), platform::kWsaEconnreset);
}

// How a peer sees the end of a socket armed to reset on close: a reset whatever ends
// it while armed (a plain Close, or the destructor), an orderly end once disarmed.
TEST(SocketResetOnClose, ArmedEndsResetDisarmedEndInOrder) {
  const struct {
    const char* name;
    bool arm, disarm, destroy;
    bool reset;
  } rows[] = {
      {"armed, closed", true, false, false, true},
      {"armed, destroyed", true, false, true, true},
      {"armed then disarmed, closed", true, true, false, false},
      {"never armed, closed", false, false, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Listener listener;
    Socket client;
    ASSERT_TRUE(client.Connect(listener.address, listener.port));
    {
      Socket accepted;
      ASSERT_TRUE(listener.socket.Accept(accepted));
      if (r.arm) {
        ASSERT_TRUE(accepted.SetResetOnClose(true));
      }
      if (r.disarm) {
        ASSERT_TRUE(accepted.SetResetOnClose(false));
      }
      ASSERT_TRUE(accepted.SendAll("z", 1));
      if (!r.destroy) accepted.Close();
    }
    char b = 0;
    const int first = client.ReceiveByte(b);
    if (r.reset) {
      // The byte sent before the reset may be dropped with it. Wine reports the
      // reset to recv as an orderly end; the send below tells the two apart there.
      const int next = first == 1 ? client.ReceiveByte(b) : first;
      if (!(testing_support::RunningUnderWine() && next == 0)) {
        EXPECT_EQ(next, -1);
        EXPECT_EQ(LastSocketError(), platform::kWsaEconnreset);
      }
      EXPECT_FALSE(client.SendAll("x", 1));
    } else {
      EXPECT_EQ(first, 1);
      EXPECT_EQ(client.ReceiveByte(b), 0);
    }
  }
}

// A host that asks the process to stop from inside a wait: the layer repaints the
// user-interface thread's window between the slices of a wait, so the first repaint
// shows that the wait is under way when the request comes.
class InterruptOnRepaint : public testing_support::RecordingUi {
 public:
  void Repaint() override { platform::RequestInterrupt(2); }
};

// The process's interrupt request fails a wait that is under way within a slice, and
// a send before it moves a byte: the operation ends with 10004.
TEST(SocketInterrupt, WaitsAndSendsFailWithInterrupted) {
  enum class Op { kAccept, kReceive, kConnectedSend };
  const struct {
    const char* name;
    Op op;
  } rows[] = {{"accept", Op::kAccept}, {"receive", Op::kReceive}, {"send", Op::kConnectedSend}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Listener listener;
    Socket client, accepted;
    if (r.op != Op::kAccept) {
      ASSERT_TRUE(client.Connect(listener.address, listener.port));
      ASSERT_TRUE(listener.socket.Accept(accepted));
    }
    InterruptOnRepaint host;
    const auto started = std::chrono::steady_clock::now();
    bool ok = true;
    char b;
    {
      testing_support::UiThreadMark uiThread;
      switch (r.op) {
        case Op::kAccept: {
          Socket connection;
          ok = listener.socket.Accept(connection, nullptr, std::chrono::seconds(10));
          break;
        }
        case Op::kReceive:
          ok = client.ReceiveByte(b) >= 0;
          break;
        case Op::kConnectedSend:
          platform::RequestInterrupt(2);
          ok = client.SendAll("x", 1);
          break;
      }
    }
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(ok);
    EXPECT_EQ(LastSocketError(), platform::kWsaEintr);
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_EQ(platform::InterruptSignal(), 2);
    platform::ClearInterruptRequest();
    // Without the request the same socket works again.
    if (r.op == Op::kConnectedSend) {
      EXPECT_TRUE(client.SendAll("x", 1));
    }
  }
}

TEST(SocketErrors, OrderlyCloseIsAnEndNotAnError) {
  Listener listener;
  Socket client;
  ASSERT_TRUE(client.Connect(listener.address, listener.port));
  Socket accepted;
  ASSERT_TRUE(listener.socket.Accept(accepted));
  ASSERT_TRUE(accepted.SendAll("z", 1));
  accepted.Close();
  char b = 0;
  EXPECT_EQ(client.ReceiveByte(b), 1);
  EXPECT_EQ(b, 'z');
  EXPECT_EQ(client.ReceiveByte(b), 0);
}

TEST(SocketErrors, SilentPeerTimesOutAfterTheShortenedBound) {
  TimeoutsGuard restore;
  platform::Timeouts t = platform::GetTimeouts();
  t.io = std::chrono::milliseconds(200);
  platform::SetTimeouts(t);
  Listener listener;
  Socket client;
  ASSERT_TRUE(client.Connect(listener.address, listener.port));
  char b;
  EXPECT_EQ(client.ReceiveByte(b), -1);
  EXPECT_EQ(LastSocketError(), platform::kWsaEtimedout);
}

// The other bounded waits: a connect that the peer never completes (its queue of
// pending connections is full, so the handshake is never answered), a send to a
// peer that never reads, and an accept that no peer comes to. Each ends at its
// (shortened) bound as "Connection timed out.".
TEST(SocketErrors, ConnectSendAndAcceptEndAtTheirBounds) {
  TimeoutsGuard restore;
  platform::Timeouts t = platform::GetTimeouts();
  t.connect = t.io = t.accept = std::chrono::milliseconds(300);
  platform::SetTimeouts(t);
  {
    SCOPED_TRACE("connect");
    Listener full;  // nobody accepts: fill its queue, then one more
    std::vector<Socket> queued(8);
    bool timedOut = false;
    for (Socket& s : queued) {
      if (!s.Connect(full.address, full.port)) {
        timedOut = true;
        break;
      }
    }
    EXPECT_TRUE(timedOut);
    EXPECT_EQ(LastSocketError(), platform::kWsaEtimedout);
  }
  {
    SCOPED_TRACE("send");
    Listener listener;
    Socket client;
    ASSERT_TRUE(client.Connect(listener.address, listener.port));
    Socket accepted;  // accepted, never read
    ASSERT_TRUE(listener.socket.Accept(accepted));
    EXPECT_FALSE(client.SendAll(std::string(64 << 20, 'x')));
    EXPECT_EQ(LastSocketError(), platform::kWsaEtimedout);
  }
  {
    SCOPED_TRACE("accept");
    Listener listener;
    Socket accepted;
    EXPECT_FALSE(listener.socket.Accept(accepted));
    EXPECT_EQ(LastSocketError(), platform::kWsaEtimedout);
  }
}

// A peer that goes away while a large send is under way: the send fails, and the
// process lives on (no SIGPIPE).
TEST(SocketErrors, PeerClosingDuringALongSend) {
  Listener listener;
  Socket client;
  ASSERT_TRUE(client.Connect(listener.address, listener.port));
  std::thread closer([&] {
    Socket accepted;
    if (listener.socket.Accept(accepted)) accepted.Close();
  });
  EXPECT_FALSE(client.SendAll(std::string(16 << 20, 'x')));
  closer.join();
  EXPECT_EQ(LastSocketError(), platform::kWsaEconnreset);
}

TEST(SocketErrors, OperationsOnAClosedSocket) {
  Socket s;
  char b;
  EXPECT_FALSE(s.SendAll("x", 1));
  EXPECT_EQ(LastSocketError(), platform::kWsaEnotsock);
  platform::SetLastSocketError(0);
  EXPECT_EQ(s.ReceiveByte(b), -1);
  EXPECT_EQ(LastSocketError(), platform::kWsaEnotsock);
}

}  // namespace
