// Blocking TCP sockets with the behaviour the upgrade tool relies on: a blocking
// connect, send-all, one-byte receive, listen/accept, shutdown and getsockname.
//
// Failures are reported as Windows Sockets error codes (10061 "connection refused",
// ...), kept per thread: one set of codes on every platform, so an engineer reads the
// same fixed message texts on Windows and elsewhere, and support can match them.
//
// Every wait is bounded (see Timeouts) and made in short slices: the user-interface
// thread lets the window repaint in between (see ui.h), and every thread looks at the
// process's interrupt request (see interrupt.h): once it is made, the wait fails with
// kWsaEintr.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Windows Sockets error codes used by this layer.
enum SocketErrorCode : int {
  kWsaEintr = 10004,
  kWsaEacces = 10013,
  kWsaEfault = 10014,
  kWsaEinval = 10022,
  kWsaEmfile = 10024,
  kWsaEwouldblock = 10035,
  kWsaEinprogress = 10036,
  kWsaEalready = 10037,
  kWsaEnotsock = 10038,
  kWsaEdestaddrreq = 10039,
  kWsaEmsgsize = 10040,
  kWsaEprototype = 10041,
  kWsaEnoprotoopt = 10042,
  kWsaEprotonosupport = 10043,
  kWsaEsocktnosupport = 10044,
  kWsaEopnotsupp = 10045,
  kWsaEpfnosupport = 10046,
  kWsaEafnosupport = 10047,
  kWsaEaddrinuse = 10048,
  kWsaEaddrnotavail = 10049,
  kWsaEnetdown = 10050,
  kWsaEnetunreach = 10051,
  kWsaEnetreset = 10052,
  kWsaEconnaborted = 10053,
  kWsaEconnreset = 10054,
  kWsaEnobufs = 10055,
  kWsaEisconn = 10056,
  kWsaEnotconn = 10057,
  kWsaEshutdown = 10058,
  kWsaEtimedout = 10060,
  kWsaEconnrefused = 10061,
  kWsaEhostdown = 10064,
  kWsaEhostunreach = 10065,
  kWsaHostNotFound = 11001,
  kWsaTryAgain = 11002,
  kWsaNoRecovery = 11003,
  kWsaNoData = 11004,
};

// An IPv4 address in host byte order (first dotted part in the top byte, as the
// address control and LocalAddress give it) as dotted decimal text ("192.168.1.10").
inline std::string DottedAddress(std::uint32_t address) {
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) +
         "." + std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// The IPv4 address (host byte order) that `host` names: dotted decimal as it stands,
// else a host name through the system's resolver (hosts file, DNS), its first IPv4
// address. False when it names none; the thread's last socket error then says why.
bool ResolveIPv4(const std::string& host, std::uint32_t& address);

// Start-up check of the socket layer: true when the system lets the program create a
// socket (it may refuse, e.g. when the process has no descriptor left). A program
// calls it once before it uses any socket.
bool InitSockets();

// The calling thread's last socket error (0 when none was recorded yet).
int LastSocketError();
void SetLastSocketError(int code);

// Pure mappings of native error numbers onto Windows Sockets codes. Unknown native
// errors map to 0, which has no text of its own ("Socket error.").
int SocketErrorFromErrno(int err);
int SocketErrorFromResolver(int gaiError);

// Bounds of every wait. On expiry the operation fails with kWsaEtimedout.
// See docs/decisions/0001-waiting.md.
struct Timeouts {
  std::chrono::milliseconds connect{10000};  // connect to the instrument
  std::chrono::milliseconds io{30000};       // a send or receive that makes no progress
  std::chrono::milliseconds accept{30000};   // the FTP server's data connection
};
// The process default: the bounds of a socket whose owner set none, on a thread that
// works for no run or for a run that set none (see run_context.h).
Timeouts GetTimeouts();
// Changes the process default (tests of one layer shorten it; a run sets its own).
void SetTimeouts(const Timeouts& timeouts);
// Where the bounds of the run a thread works for come from: the run's context (see
// run_context.h), which its RunScope makes the calling thread's source. The sockets
// ask it and know nothing of runs.
class TimeoutSource {
 public:
  virtual std::optional<Timeouts> OwnTimeouts() const = 0;

 protected:
  ~TimeoutSource() = default;
};
// Sets the calling thread's source (null: none) and returns the one it replaces.
const TimeoutSource* SetThreadTimeoutSource(const TimeoutSource* source);

// Longest slice a blocking call on the user-interface thread waits before it lets
// the window repaint.
inline constexpr std::chrono::milliseconds kRepaintSlice{50};

// One TCP stream socket (IPv4). Move-only; the destructor closes it.
class Socket {
 public:
  // The system's handle: a descriptor on POSIX systems, a pointer-sized SOCKET on
  // Windows (-1 is INVALID_SOCKET there as well).
  using Handle = std::intptr_t;

  Socket() = default;
  ~Socket();
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool IsOpen() const { return fd_ >= 0; }

  // This socket's own wait bounds (its channel's, passed down from the run); a
  // connection accepted on it inherits them. Without them: the bounds of the run the
  // calling thread works for, else the process default.
  void SetTimeouts(const Timeouts& timeouts) { timeouts_ = timeouts; }
  Timeouts EffectiveTimeouts() const;

  // Creates the system socket (any local address and port).
  bool Create();
  // Connects to host (dotted IPv4 address, or else a host name) and port; creates the
  // socket first if needed. Bounded by Timeouts::connect.
  bool Connect(const std::string& host, std::uint16_t port);
  // Sends every byte; fails when the peer is gone or no byte moves for Timeouts::io.
  // Never raises SIGPIPE. A send of zero bytes succeeds without touching the socket.
  bool SendAll(const void* data, std::size_t size);
  bool SendAll(const std::string& text) { return SendAll(text.data(), text.size()); }
  // Receives one byte: 1 when a byte came, 0 when the peer closed the connection,
  // -1 on an error or when no byte came within Timeouts::io.
  int ReceiveByte(char& byte);
  // Receives up to size bytes: the count, 0 when the peer closed, -1 on error/time-out.
  long Receive(void* buffer, std::size_t size);
  // The same, waiting at most `limit` for the first byte: a caller with a deadline of
  // its own (a whole line, a whole reply) passes what is left of it.
  long Receive(void* buffer, std::size_t size, std::chrono::milliseconds limit);
  // Creates the socket with SO_REUSEADDR and binds it to address:port
  // ("" or "0.0.0.0" for all local addresses).
  bool Bind(const std::string& address, std::uint16_t port);
  bool Listen(int backlog);
  // Accepts one connection into `connection`. Bounded by Timeouts::accept; gives up
  // early (error kWsaEintr) once *cancel becomes true.
  bool Accept(Socket& connection, const std::atomic<bool>* cancel = nullptr);
  // The same, waiting at most `limit` (a caller that turns connections away goes on
  // waiting within the one bound it started with).
  bool Accept(Socket& connection, const std::atomic<bool>* cancel,
              std::chrono::milliseconds limit);
  // Shuts the connection down in both directions.
  bool Shutdown();
  // Local IPv4 address (host byte order, first dotted part in the top byte) and port.
  bool LocalAddress(std::uint32_t& address, std::uint16_t& port) const;
  // Peer IPv4 address (host byte order) and port.
  bool PeerAddress(std::uint32_t& address, std::uint16_t& port) const;
  // Sends each piece of data at once (on) instead of holding a small one back until
  // the peer has acknowledged the previous one (Nagle's algorithm, off). Query: true
  // when set.
  bool SetNoDelay(bool on);
  bool NoDelay() const;
  // Releases the system socket; harmless on a closed socket.
  void Close();
  // True when a receive would not wait now: data has arrived, the peer has closed,
  // or the connection failed. Never waits.
  bool Readable() const;
  // Arms (on) or disarms (off) the reset on close (SO_LINGER on, 0 s): while armed,
  // every end of this socket that is not a disarm-then-Close (Close, Abort, the
  // destructor, the end of the process, even one killed by the system) sends the peer
  // a reset instead of an orderly end. A transfer whose end is marked by an orderly
  // close arms its data connection from its creation until every byte has gone out,
  // so that a half-sent file never looks whole to the receiver. A listener passes it
  // on to the connections it accepts.
  bool SetResetOnClose(bool on);
  // Drops the connection at once: the peer gets a reset (RST) instead of an orderly
  // end, and its next receive or send fails with "connection reset". Releases the
  // system socket like Close.
  void Abort();

 private:
  explicit Socket(Handle fd) : fd_(fd) {}
  // Waits until the socket is readable/writable; false (last error set) on time-out,
  // cancel or failure.
  bool WaitFor(short events, std::chrono::milliseconds limit,
               const std::atomic<bool>* cancel = nullptr) const;
  Handle fd_ = -1;
  std::optional<Timeouts> timeouts_;
};

}  // namespace platform
