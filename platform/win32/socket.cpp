// Blocking TCP sockets on Windows Sockets. The system reports its errors as the
// very codes the message texts are keyed by, so they are taken straight from
// WSAGetLastError. Every socket is non-blocking underneath: each wait is a select()
// in short slices, so the user-interface thread can repaint between them and every
// wait has its bound.
#include "platform/win32/windows_api.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/socket.h"
#include "platform/interrupt.h"
#include "platform/ui.h"

namespace platform {
namespace {

thread_local int t_lastError = 0;

std::mutex g_timeoutsMutex;
Timeouts g_timeouts;

void RecordWsaError() { t_lastError = ::WSAGetLastError(); }

SOCKET Native(Socket::Handle fd) { return static_cast<SOCKET>(fd); }

// Windows Sockets must be started once per process before the first socket; it is
// started when the program loads and released when it ends.
class WinsockSession {
 public:
  WinsockSession() {
    WSADATA data;
    startError_ = ::WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockSession() {
    if (startError_ == 0) ::WSACleanup();
  }
  int startError() const { return startError_; }

 private:
  int startError_ = 0;
};
WinsockSession g_winsock;

bool SetNonBlocking(SOCKET s) {
  u_long on = 1;
  if (::ioctlsocket(s, FIONBIO, &on) != 0) {
    RecordWsaError();
    return false;
  }
  return true;
}

// A dotted IPv4 address of four decimal fields 0..255 (what inet_pton takes, which
// Windows XP lacks; inet_addr would also take shorthand forms such as "10.1").
bool ParseDottedQuad(const std::string& text, in_addr& address) {
  unsigned long value = 0;
  int fields = 0;
  std::size_t i = 0;
  while (fields < 4) {
    unsigned field = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4; ++i, ++digits)
      field = field * 10 + static_cast<unsigned>(text[i] - '0');
    if (digits == 0 || digits > 3 || field > 255) return false;
    value = (value << 8) | field;
    if (++fields < 4 && (i >= text.size() || text[i++] != '.')) return false;
  }
  if (i != text.size()) return false;
  address.s_addr = htonl(value);
  return true;
}

// Resolves host (dotted IPv4 first, then a name) into addr.
bool Resolve(const std::string& host, std::uint16_t port, sockaddr_in& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (ParseDottedQuad(host, addr.sin_addr)) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &result);
  if (rc != 0 || result == nullptr) {
    t_lastError = SocketErrorFromResolver(rc != 0 ? rc : WSAHOST_NOT_FOUND);
    if (result) ::freeaddrinfo(result);
    return false;
  }
  addr.sin_addr = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
  ::freeaddrinfo(result);
  return true;
}

}  // namespace

int LastSocketError() { return t_lastError; }
void SetLastSocketError(int code) { t_lastError = code; }

// The C library's errno values, for code that meets them (file and stream calls);
// the sockets themselves never go through errno on Windows.
int SocketErrorFromErrno(int err) {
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
    case EOPNOTSUPP: return kWsaEopnotsupp;
    case EAFNOSUPPORT: return kWsaEafnosupport;
    case EADDRINUSE: return kWsaEaddrinuse;
    case EADDRNOTAVAIL: return kWsaEaddrnotavail;
    case ENETDOWN: return kWsaEnetdown;
    case ENETUNREACH: return kWsaEnetunreach;
    case ENETRESET: return kWsaEnetreset;
    case ECONNABORTED: return kWsaEconnaborted;
    case ECONNRESET: case EPIPE: return kWsaEconnreset;
    case ENOBUFS: case ENOMEM: return kWsaEnobufs;
    case EISCONN: return kWsaEisconn;
    case ENOTCONN: return kWsaEnotconn;
    case ETIMEDOUT: return kWsaEtimedout;
    case ECONNREFUSED: return kWsaEconnrefused;
    case EHOSTUNREACH: return kWsaEhostunreach;
    default: return 0;
  }
}

// getaddrinfo on Windows fails with Windows Sockets codes already (EAI_NONAME is
// WSAHOST_NOT_FOUND, EAI_AGAIN WSATRY_AGAIN, EAI_FAIL WSANO_RECOVERY, ...).
int SocketErrorFromResolver(int gaiError) {
  switch (gaiError) {
    case WSAHOST_NOT_FOUND: return kWsaHostNotFound;
    case WSATRY_AGAIN: return kWsaTryAgain;
    case WSANO_RECOVERY: return kWsaNoRecovery;
    case WSANO_DATA: return kWsaNoData;
    case WSA_NOT_ENOUGH_MEMORY: return kWsaEnobufs;
    case WSAEAFNOSUPPORT: return kWsaEafnosupport;
    case WSAESOCKTNOSUPPORT: return kWsaEsocktnosupport;
    default: return kWsaNoRecovery;
  }
}

Timeouts GetTimeouts() {
  std::lock_guard<std::mutex> lock(g_timeoutsMutex);
  return g_timeouts;
}

void SetTimeouts(const Timeouts& timeouts) {
  std::lock_guard<std::mutex> lock(g_timeoutsMutex);
  g_timeouts = timeouts;
}

Socket::~Socket() { Close(); }

Socket::Socket(Socket&& other) noexcept : fd_(other.fd_), timeouts_(other.timeouts_) {
  other.fd_ = -1;
}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    timeouts_ = other.timeouts_;
    other.fd_ = -1;
  }
  return *this;
}

bool Socket::Create() {
  Close();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    RecordWsaError();
    return false;
  }
  // Not inherited by child programs (the flag for that in WSASocket is refused by
  // systems before Windows 7 SP1).
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  if (!SetNonBlocking(s)) {
    ::closesocket(s);
    return false;
  }
  fd_ = static_cast<Handle>(s);
  return true;
}

// `events` as on POSIX: 1 (POLLIN) waits for reading or an incoming connection,
// 4 (POLLOUT) for writing or a completed connect. A failed connect shows in the
// exception set; it counts as ready, and the caller reads the error.
bool Socket::WaitFor(short events, std::chrono::milliseconds limit,
                     const std::atomic<bool>* cancel) const {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  const bool ui = IsUiThread();
  const bool forWriting = (events & 4) != 0;
  for (;;) {
    if ((cancel && cancel->load()) || InterruptRequested()) {
      t_lastError = kWsaEintr;
      return false;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      t_lastError = kWsaEtimedout;
      return false;
    }
    // Short slices: the user-interface thread repaints between them, and every
    // thread looks at its cancel flag and at the process's interrupt request.
    auto slice = std::min(left, std::chrono::milliseconds(kRepaintSlice));
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(Native(fd_), &ready);
    FD_SET(Native(fd_), &failed);
    timeval tv;
    tv.tv_sec = static_cast<long>(slice.count() / 1000);
    tv.tv_usec = static_cast<long>((slice.count() % 1000) * 1000);
    int rc = ::select(0, forWriting ? nullptr : &ready, forWriting ? &ready : nullptr,
                      &failed, &tv);
    if (rc > 0) return true;
    if (rc == SOCKET_ERROR) {
      RecordWsaError();
      return false;
    }
    if (ui) RepaintIfUiThread();
  }
}

bool Socket::Connect(const std::string& host, std::uint16_t port) {
  sockaddr_in addr;
  if (!Resolve(host, port, addr)) return false;
  if (!IsOpen() && !Create()) return false;
  if (::connect(Native(fd_), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int err = ::WSAGetLastError();
    if (err != WSAEWOULDBLOCK && err != WSAEINPROGRESS) {
      t_lastError = err;
      return false;
    }
    if (!WaitFor(4, EffectiveTimeouts().connect)) return false;
    int soError = 0;
    int len = sizeof soError;
    ::getsockopt(Native(fd_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len);
    if (soError != 0) {
      t_lastError = soError;
      return false;
    }
  }
  // Commands are short lines: send them at once.
  BOOL one = TRUE;
  ::setsockopt(Native(fd_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
               sizeof one);
  return true;
}

bool Socket::SendAll(const void* data, std::size_t size) {
  if (!IsOpen()) {
    t_lastError = kWsaEnotsock;
    return false;
  }
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // A peer that takes every byte at once never makes the loop wait: the interrupt
    // request is looked at before each send as well.
    if (InterruptRequested()) {
      t_lastError = kWsaEintr;
      return false;
    }
    // send takes an int count: large buffers go in pieces.
    const int chunk = static_cast<int>(std::min<std::size_t>(size, 1u << 20));
    int n = ::send(Native(fd_), p, chunk, 0);
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    int err = ::WSAGetLastError();
    if (n == SOCKET_ERROR && err != WSAEWOULDBLOCK) {
      t_lastError = err;
      return false;
    }
    if (!WaitFor(4, EffectiveTimeouts().io)) return false;
  }
  return true;
}

long Socket::Receive(void* buffer, std::size_t size) {
  return Receive(buffer, size, EffectiveTimeouts().io);
}

long Socket::Receive(void* buffer, std::size_t size, std::chrono::milliseconds limit) {
  if (!IsOpen()) {
    t_lastError = kWsaEnotsock;
    return -1;
  }
  const int want = static_cast<int>(std::min<std::size_t>(size, 1u << 30));
  for (;;) {
    int n = ::recv(Native(fd_), static_cast<char*>(buffer), want, 0);
    if (n >= 0) return static_cast<long>(n);
    int err = ::WSAGetLastError();
    if (err != WSAEWOULDBLOCK) {
      t_lastError = err;
      return -1;
    }
    if (!WaitFor(1, limit)) return -1;
  }
}

int Socket::ReceiveByte(char& byte) {
  long n = Receive(&byte, 1);
  return n < 0 ? -1 : static_cast<int>(n);
}

// SO_EXCLUSIVEADDRUSE, not SO_REUSEADDR: on Windows SO_REUSEADDR would let a second
// program bind the same port (the PC's FTP data port 20) and steal the instrument's
// data connection; exclusive use makes that second bind fail with 10048 instead.
bool Socket::Bind(const std::string& address, std::uint16_t port) {
  if (!Create()) return false;
  BOOL one = TRUE;
  ::setsockopt(Native(fd_), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
               sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!address.empty() && !ParseDottedQuad(address, addr.sin_addr)) {
    t_lastError = kWsaEinval;
    Close();
    return false;
  }
  if (::bind(Native(fd_), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    RecordWsaError();
    Close();
    return false;
  }
  return true;
}

bool Socket::Listen(int backlog) {
  if (::listen(Native(fd_), backlog) != 0) {
    RecordWsaError();
    return false;
  }
  return true;
}

bool Socket::Accept(Socket& connection, const std::atomic<bool>* cancel) {
  return Accept(connection, cancel, EffectiveTimeouts().accept);
}

bool Socket::Accept(Socket& connection, const std::atomic<bool>* cancel,
                    std::chrono::milliseconds limit) {
  if (!IsOpen()) {
    t_lastError = kWsaEnotsock;
    return false;
  }
  for (;;) {
    SOCKET s = ::accept(Native(fd_), nullptr, nullptr);
    if (s != INVALID_SOCKET) {
      // An accepted socket inherits the listener's mode; set it all the same, the
      // waits rely on it.
      if (!SetNonBlocking(s)) {
        ::closesocket(s);
        return false;
      }
      ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
      connection = Socket(static_cast<Handle>(s));
      connection.timeouts_ = timeouts_;
      return true;
    }
    int err = ::WSAGetLastError();
    if (err == WSAEINTR || err == WSAECONNRESET) continue;  // a peer that gave up
    if (err != WSAEWOULDBLOCK) {
      t_lastError = err;
      return false;
    }
    if (!WaitFor(1, limit, cancel)) return false;
  }
}

bool Socket::SetNoDelay(bool on) {
  if (!IsOpen()) {
    t_lastError = kWsaEnotsock;
    return false;
  }
  BOOL value = on ? TRUE : FALSE;
  if (::setsockopt(Native(fd_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&value),
                   sizeof value) != 0) {
    RecordWsaError();
    return false;
  }
  return true;
}

bool Socket::NoDelay() const {
  BOOL value = FALSE;
  int size = sizeof value;
  return IsOpen() &&
         ::getsockopt(Native(fd_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&value),
                      &size) == 0 &&
         value != FALSE;
}

bool Socket::Shutdown() {
  if (::shutdown(Native(fd_), SD_BOTH) != 0) {
    RecordWsaError();
    return false;
  }
  return true;
}

namespace {
bool Address(SOCKET s, bool local, std::uint32_t& address, std::uint16_t& port) {
  sockaddr_in addr{};
  int len = sizeof addr;
  int rc = local ? ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len)
                 : ::getpeername(s, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) {
    RecordWsaError();
    return false;
  }
  address = ntohl(addr.sin_addr.s_addr);
  port = ntohs(addr.sin_port);
  return true;
}
}  // namespace

bool Socket::LocalAddress(std::uint32_t& address, std::uint16_t& port) const {
  return Address(Native(fd_), true, address, port);
}

bool Socket::PeerAddress(std::uint32_t& address, std::uint16_t& port) const {
  return Address(Native(fd_), false, address, port);
}

bool Socket::Readable() const {
  if (fd_ < 0) return false;
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(Native(fd_), &ready);
  FD_SET(Native(fd_), &failed);
  timeval none{0, 0};
  return ::select(0, &ready, nullptr, &failed, &none) > 0;
}

void Socket::Close() {
  if (fd_ >= 0) {
    ::closesocket(Native(fd_));
    fd_ = -1;
  }
}

bool Socket::SetResetOnClose(bool on) {
  linger lg{};
  lg.l_onoff = on ? 1 : 0;
  lg.l_linger = 0;
  if (fd_ < 0 || ::setsockopt(Native(fd_), SOL_SOCKET, SO_LINGER,
                              reinterpret_cast<const char*>(&lg), sizeof lg) != 0) {
    if (fd_ < 0)
      t_lastError = kWsaEnotsock;
    else
      RecordWsaError();
    return false;
  }
  return true;
}

void Socket::Abort() {
  if (fd_ >= 0) {
    linger lg{};
    lg.l_onoff = 1;
    lg.l_linger = 0;
    ::setsockopt(Native(fd_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg),
                 sizeof lg);
  }
  Close();
}

bool InitSockets() {
  if (g_winsock.startError() != 0) {
    t_lastError = g_winsock.startError();
    return false;
  }
  Socket probe;
  return probe.Create();
}

}  // namespace platform
