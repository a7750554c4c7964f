// The sockets' part that is the same on every system: the calling thread's error
// code, the wait bounds, moving a socket, the bounded waits in short slices, and the
// operations made of the Berkeley calls both systems share. The calls that differ
// are in posix/socket.cpp and win32/socket.cpp (see socket_system.h).
#include "platform/socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/interrupt.h"
#include "platform/socket_system.h"
#include "platform/wait_step.h"

namespace platform {

using socket_system::kRetry;
using socket_system::kWaitReadable;
using socket_system::kWaitWritable;
using socket_system::kWouldBlock;
using socket_system::RecordCallError;
using socket_system::ToNative;

namespace {

// Each thread sees only the errors of its own calls.
thread_local int t_lastError = 0;

std::mutex g_timeoutsMutex;
// Guarded by g_timeoutsMutex; default-constructed until SetTimeouts is called.
Timeouts g_timeouts;

// Resolves host (dotted IPv4 first, then a name) into addr.
bool Resolve(const std::string& host, std::uint16_t port, sockaddr_in& addr) {
  // Zeroing also clears the structure's padding bytes, which connect and bind expect to be zero.
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // A dotted quad needs no lookup.
  if (socket_system::ParseDottedQuad(host, addr.sin_addr)) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  // The hints ask only for IPv4 stream addresses; the first address of the list is used.
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &result);
  if (rc != 0 || result == nullptr) {
    t_lastError = socket_system::ResolverError(rc);
    // A list returned together with an error is still freed.
    if (result) ::freeaddrinfo(result);
    return false;
  }
  addr.sin_addr = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
  ::freeaddrinfo(result);
  return true;
}

}  // namespace

bool ResolveIPv4(const std::string& host, std::uint32_t& address) {
  sockaddr_in addr{};
  if (!Resolve(host, 0, addr)) return false;
  address = ntohl(addr.sin_addr.s_addr);
  return true;
}

namespace {

// `local` chooses this end (getsockname) or the peer (getpeername); both give host byte order.
bool Address(socket_system::Native s, bool local, std::uint32_t& address, std::uint16_t& port) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  int rc = local ? ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len)
                 : ::getpeername(s, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) {
    RecordCallError();
    return false;
  }
  address = ntohl(addr.sin_addr.s_addr);
  port = ntohs(addr.sin_port);
  return true;
}

}  // namespace

int LastSocketError() { return t_lastError; }
void SetLastSocketError(int code) { t_lastError = code; }

// The C library's errno values. On Windows only file and stream calls meet them; the
// sockets there report Windows Sockets codes themselves.
int SocketErrorFromErrno(int err) {
  // An errno with no case here gives 0.
  switch (err) {
    case EINTR: return kWsaEintr;
    case EACCES: case EPERM: return kWsaEacces;
    case EFAULT: return kWsaEfault;
    case EINVAL: return kWsaEinval;
    case EMFILE: case ENFILE: return kWsaEmfile;
    case EAGAIN: return kWsaEwouldblock;
#if defined(EWOULDBLOCK) && EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK: return kWsaEwouldblock;
#endif
    case EINPROGRESS: return kWsaEinprogress;
    case EALREADY: return kWsaEalready;
    case ENOTSOCK: case EBADF: return kWsaEnotsock;
    case EDESTADDRREQ: return kWsaEdestaddrreq;
    case EMSGSIZE: return kWsaEmsgsize;
    case EPROTOTYPE: return kWsaEprototype;
    case ENOPROTOOPT: return kWsaEnoprotoopt;
    case EPROTONOSUPPORT: return kWsaEprotonosupport;
#ifndef _WIN32
    // Windows' C library has no such numbers.
    case ESOCKTNOSUPPORT: return kWsaEsocktnosupport;
#endif
    case EOPNOTSUPP: return kWsaEopnotsupp;
#ifndef _WIN32
    case EPFNOSUPPORT: return kWsaEpfnosupport;
#endif
    case EAFNOSUPPORT: return kWsaEafnosupport;
    case EADDRINUSE: return kWsaEaddrinuse;
    case EADDRNOTAVAIL: return kWsaEaddrnotavail;
    case ENETDOWN: return kWsaEnetdown;
    case ENETUNREACH: return kWsaEnetunreach;
    case ENETRESET: return kWsaEnetreset;
    case ECONNABORTED: return kWsaEconnaborted;
    // EPIPE is a write to a connection the peer has closed, so it is reported as a reset.
    case ECONNRESET: case EPIPE: return kWsaEconnreset;
    case ENOBUFS: case ENOMEM: return kWsaEnobufs;
    case EISCONN: return kWsaEisconn;
    case ENOTCONN: return kWsaEnotconn;
#ifndef _WIN32
    case ESHUTDOWN: return kWsaEshutdown;
#endif
    case ETIMEDOUT: return kWsaEtimedout;
    case ECONNREFUSED: return kWsaEconnrefused;
#ifndef _WIN32
    case EHOSTDOWN: return kWsaEhostdown;
#endif
    case EHOSTUNREACH: return kWsaEhostunreach;
    default: return 0;
  }
}

namespace {
// The bounds of the run the calling thread works for (see RunScope); null: none.
thread_local const TimeoutSource* t_timeoutSource = nullptr;
}  // namespace

// Returns the previous source so that RunScope can put it back.
const TimeoutSource* SetThreadTimeoutSource(const TimeoutSource* source) {
  const TimeoutSource* previous = t_timeoutSource;
  t_timeoutSource = source;
  return previous;
}

// A socket's own bounds, else those of the run the calling thread works for, else the
// process default. Shared by both back ends.
Timeouts Socket::EffectiveTimeouts() const {
  // The order is: the socket's own bounds, then the run's bounds when the run sets them, then the
  // process default.
  if (timeouts_) return *timeouts_;
  if (t_timeoutSource != nullptr)
    if (std::optional<Timeouts> run = t_timeoutSource->OwnTimeouts()) return *run;
  return GetTimeouts();
}

Timeouts GetTimeouts() {
  std::lock_guard<std::mutex> lock(g_timeoutsMutex);
  return g_timeouts;
}

void SetTimeouts(const Timeouts& timeouts) {
  std::lock_guard<std::mutex> lock(g_timeoutsMutex);
  g_timeouts = timeouts;
}

// Closing in the destructor makes the socket own its descriptor; the move operations pass that
// ownership on.
Socket::~Socket() { Close(); }

Socket::Socket(Socket&& other) noexcept : fd_(other.fd_), timeouts_(other.timeouts_) {
  // The source gives up the descriptor, so only one object ever closes it.
  other.fd_ = -1;
}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    // The descriptor this socket held before is closed before it takes over the other one's.
    Close();
    fd_ = other.fd_;
    timeouts_ = other.timeouts_;
    other.fd_ = -1;
  }
  return *this;
}

bool Socket::WaitFor(short events, std::chrono::milliseconds limit,
                     const std::atomic<bool>* cancel) const {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so slices, EINTR and repaints never stretch the whole wait beyond
  // `limit`.
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // Checked before every slice, the first included, so a cancelled wait fails with kWsaEintr
    // even on a ready socket.
    if ((cancel && cancel->load()) || InterruptRequested()) {
      t_lastError = kWsaEintr;
      return false;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A zero or negative limit times out without polling at all.
    if (left.count() <= 0) {
      t_lastError = kWsaEtimedout;
      return false;
    }
    // Short slices: the user-interface thread repaints between them, and every
    // thread looks at its cancel flag and at the process's interrupt request.
    auto slice = std::min(left, std::chrono::milliseconds(kRepaintSlice));
    const int rc = socket_system::WaitSlice(fd_, events, slice);
    if (rc > 0) return true;  // ready, or an error/hang-up that the next call reports
    // WaitSlice has already recorded the error.
    if (rc < 0) return false;
    BetweenWaitSlices();
  }
}

bool Socket::Connect(const std::string& host, std::uint16_t port) {
  sockaddr_in addr;
  // The name is resolved before any socket is made, so a failed lookup leaves no new socket
  // behind.
  if (!Resolve(host, port, addr)) return false;
  // A socket that is already open is used as it is.
  if (!IsOpen() && !Create()) return false;
  const int started = socket_system::StartConnect(fd_, addr);
  if (started == -1) return false;
  if (started == kWouldBlock) {
    // Writability ends the wait for success and for failure alike; SO_ERROR tells them apart.
    if (!WaitFor(kWaitWritable, EffectiveTimeouts().connect)) return false;
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(ToNative(fd_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
    if (err != 0) {
      // SO_ERROR holds an errno value, which is converted to its Windows Sockets code.
      socket_system::RecordPendingError(err);
      return false;
    }
  }
  // Commands are short lines: send them at once.
  int one = 1;
  ::setsockopt(ToNative(fd_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
               sizeof one);
  return true;
}

bool Socket::SendAll(const void* data, std::size_t size) {
  if (!IsOpen()) {
    t_lastError = kWsaEnotsock;
    return false;
  }
  const char* p = static_cast<const char*>(data);
  // A partial send moves `p` forward and sends the rest. For example, 3000 of 5000 bytes leaves
  // 2000 for the next call.
  while (size > 0) {
    // A peer that takes every byte at once never makes the loop wait: the interrupt
    // request is looked at before each send as well.
    if (InterruptRequested()) {
      t_lastError = kWsaEintr;
      return false;
    }
    const long n = socket_system::SendSome(fd_, p, size);
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    // kRetry (interrupted by a signal) sends again at once.
    if (n == kRetry) continue;
    // The error has already been recorded by SendSome.
    if (n != kWouldBlock) return false;
    // Each stall gets a full io bound of its own, so a slow peer can make the whole send take
    // longer than one bound.
    if (!WaitFor(kWaitWritable, EffectiveTimeouts().io)) return false;
  }
  return true;
}

long Socket::Receive(void* buffer, std::size_t size) {
  // Uses the io bound that applies to this socket and this thread.
  return Receive(buffer, size, EffectiveTimeouts().io);
}

long Socket::Receive(void* buffer, std::size_t size, std::chrono::milliseconds limit) {
  if (!IsOpen()) {
    t_lastError = kWsaEnotsock;
    return -1;
  }
  for (;;) {
    const long n = socket_system::ReceiveSome(fd_, buffer, size);
    // Returns as soon as any bytes arrive, up to `size`; 0 means the peer has ended the stream.
    if (n >= 0) return n;
    if (n == kRetry) continue;
    if (n != kWouldBlock) return -1;
    // Fails on a timeout, a cancel, an interrupt or a poll error; the last error tells which.
    if (!WaitFor(kWaitReadable, limit)) return -1;
  }
}

int Socket::ReceiveByte(char& byte) {
  long n = Receive(&byte, 1);
  // 1 for a byte, 0 at the end of the stream, -1 on error or timeout.
  return n < 0 ? -1 : static_cast<int>(n);
}

bool Socket::Bind(const std::string& address, std::uint16_t port) {
  // Create closes any socket this object held, so Bind always starts on a new one.
  if (!Create()) return false;
  // The option has to be set before bind for the reuse to apply.
  socket_system::ClaimPort(ToNative(fd_));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  // An empty address means every interface. Any other text must be a dotted quad; host names are
  // not resolved here.
  if (!address.empty() && !socket_system::ParseDottedQuad(address, addr.sin_addr)) {
    t_lastError = kWsaEinval;
    Close();
    return false;
  }
  if (::bind(ToNative(fd_), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    RecordCallError();
    // A socket that failed to bind is closed, so the object is left with none.
    Close();
    return false;
  }
  return true;
}

bool Socket::Listen(int backlog) {
  // The socket must have been bound first; errors are recorded as for any other call.
  if (::listen(ToNative(fd_), backlog) != 0) {
    RecordCallError();
    return false;
  }
  return true;
}

bool Socket::Accept(Socket& connection, const std::atomic<bool>* cancel) {
  // Uses the accept bound that applies to this socket and this thread.
  return Accept(connection, cancel, EffectiveTimeouts().accept);
}

bool Socket::Accept(Socket& connection, const std::atomic<bool>* cancel,
                    std::chrono::milliseconds limit) {
  if (!IsOpen()) {
    t_lastError = kWsaEnotsock;
    return false;
  }
  for (;;) {
    const Handle accepted = socket_system::AcceptOne(fd_);
    if (accepted >= 0) {
      // Move-assigning closes any socket `connection` held before.
      connection = Socket(accepted);
      // The new connection takes the listener's own bounds; bounds from the run still come from
      // the thread that uses it.
      connection.timeouts_ = timeouts_;
      return true;
    }
    if (accepted == kRetry) continue;
    if (accepted != kWouldBlock) return false;
    // The cancel flag is looked at only between slices of this wait.
    if (!WaitFor(kWaitReadable, limit, cancel)) return false;
  }
}

bool Socket::Shutdown() {
  // Ends both directions; the descriptor stays open until Close.
  if (::shutdown(ToNative(fd_), socket_system::kShutdownBoth) != 0) {
    RecordCallError();
    return false;
  }
  return true;
}

bool Socket::LocalAddress(std::uint32_t& address, std::uint16_t& port) const {
  return Address(ToNative(fd_), true, address, port);
}

bool Socket::PeerAddress(std::uint32_t& address, std::uint16_t& port) const {
  return Address(ToNative(fd_), false, address, port);
}

bool Socket::SetNoDelay(bool on) {
  if (!IsOpen()) {
    t_lastError = kWsaEnotsock;
    return false;
  }
  // Returns false with the error recorded when the option cannot be set.
  int value = on ? 1 : 0;
  if (::setsockopt(ToNative(fd_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&value),
                   sizeof value) != 0) {
    RecordCallError();
    return false;
  }
  return true;
}

bool Socket::NoDelay() const {
  int value = 0;
  socklen_t size = sizeof value;
  // False when the socket is closed or the option cannot be read.
  return IsOpen() &&
         ::getsockopt(ToNative(fd_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&value),
                      &size) == 0 &&
         value != 0;
}

bool Socket::SetResetOnClose(bool on) {
  if (!IsOpen()) {
    t_lastError = kWsaEnotsock;
    return false;
  }
  linger lg{};
  lg.l_onoff = on ? 1 : 0;
  // On with a zero time, close drops unsent data and resets the connection; off restores an
  // ordinary close.
  lg.l_linger = 0;
  if (::setsockopt(ToNative(fd_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg),
                   sizeof lg) != 0) {
    RecordCallError();
    return false;
  }
  return true;
}

void Socket::Abort() {
  if (IsOpen()) {
    linger lg{};
    lg.l_onoff = 1;
    lg.l_linger = 0;
    ::setsockopt(ToNative(fd_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg),
                 sizeof lg);
  }
  Close();
}

}  // namespace platform
