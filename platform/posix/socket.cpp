#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/interrupt.h"
#include "platform/ui.h"

namespace platform {
namespace {

thread_local int t_lastError = 0;

std::mutex g_timeoutsMutex;
Timeouts g_timeouts;

void RecordErrno(int err) { t_lastError = SocketErrorFromErrno(err); }

// Resolves host (dotted IPv4 first, then a name) into addr.
bool Resolve(const std::string& host, std::uint16_t port, sockaddr_in& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &result);
  if (rc != 0 || result == nullptr) {
    t_lastError = rc == EAI_SYSTEM ? SocketErrorFromErrno(errno) : SocketErrorFromResolver(rc);
    if (result) freeaddrinfo(result);
    return false;
  }
  addr.sin_addr = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
  freeaddrinfo(result);
  return true;
}

}  // namespace

int LastSocketError() { return t_lastError; }
void SetLastSocketError(int code) { t_lastError = code; }

int SocketErrorFromErrno(int err) {
  switch (err) {
    case EINTR: return kWsaEintr;
    case EACCES: case EPERM: return kWsaEacces;
    case EFAULT: return kWsaEfault;
    case EINVAL: return kWsaEinval;
    case EMFILE: case ENFILE: return kWsaEmfile;
    case EAGAIN: return kWsaEwouldblock;
    case EINPROGRESS: return kWsaEinprogress;
    case EALREADY: return kWsaEalready;
    case ENOTSOCK: case EBADF: return kWsaEnotsock;
    case EDESTADDRREQ: return kWsaEdestaddrreq;
    case EMSGSIZE: return kWsaEmsgsize;
    case EPROTOTYPE: return kWsaEprototype;
    case ENOPROTOOPT: return kWsaEnoprotoopt;
    case EPROTONOSUPPORT: return kWsaEprotonosupport;
    case ESOCKTNOSUPPORT: return kWsaEsocktnosupport;
    case EOPNOTSUPP: return kWsaEopnotsupp;
    case EPFNOSUPPORT: return kWsaEpfnosupport;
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
    case ESHUTDOWN: return kWsaEshutdown;
    case ETIMEDOUT: return kWsaEtimedout;
    case ECONNREFUSED: return kWsaEconnrefused;
    case EHOSTDOWN: return kWsaEhostdown;
    case EHOSTUNREACH: return kWsaEhostunreach;
    default: return 0;
  }
}

int SocketErrorFromResolver(int gaiError) {
  switch (gaiError) {
    case EAI_NONAME: return kWsaHostNotFound;
#ifdef EAI_NODATA
    case EAI_NODATA: return kWsaNoData;
#endif
    case EAI_AGAIN: return kWsaTryAgain;
    case EAI_FAIL: return kWsaNoRecovery;
    case EAI_MEMORY: return kWsaEnobufs;
    case EAI_FAMILY: return kWsaEafnosupport;
    case EAI_SOCKTYPE: return kWsaEsocktnosupport;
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
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    RecordErrno(errno);
    return false;
  }
  return true;
}

bool Socket::WaitFor(short events, std::chrono::milliseconds limit,
                     const std::atomic<bool>* cancel) const {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  const bool ui = IsUiThread();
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
    pollfd pfd{static_cast<int>(fd_), events, 0};
    int rc = ::poll(&pfd, 1, static_cast<int>(slice.count()));
    if (rc > 0) return true;  // ready, or an error/hang-up that the next call reports
    if (rc < 0 && errno != EINTR) {
      RecordErrno(errno);
      return false;
    }
    if (ui) RepaintIfUiThread();
  }
}

bool Socket::Connect(const std::string& host, std::uint16_t port) {
  sockaddr_in addr;
  if (!Resolve(host, port, addr)) return false;
  if (!IsOpen() && !Create()) return false;
  int flags = ::fcntl(fd_, F_GETFL, 0);
  ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  int rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (rc != 0 && errno != EINPROGRESS) {
    RecordErrno(errno);
    return false;
  }
  if (rc != 0) {
    if (!WaitFor(POLLOUT, EffectiveTimeouts().connect)) return false;
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      RecordErrno(err);
      return false;
    }
  }
  // Commands are short lines: send them at once.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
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
    ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      RecordErrno(errno);
      return false;
    }
    if (!WaitFor(POLLOUT, EffectiveTimeouts().io)) return false;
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
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, size, MSG_DONTWAIT);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      RecordErrno(errno);
      return -1;
    }
    if (!WaitFor(POLLIN, limit)) return -1;
  }
}

int Socket::ReceiveByte(char& byte) {
  long n = Receive(&byte, 1);
  return n < 0 ? -1 : static_cast<int>(n);
}

bool Socket::Bind(const std::string& address, std::uint16_t port) {
  if (!Create()) return false;
  int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!address.empty() && inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    t_lastError = kWsaEinval;
    Close();
    return false;
  }
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    RecordErrno(errno);
    Close();
    return false;
  }
  return true;
}

bool Socket::Listen(int backlog) {
  if (::listen(fd_, backlog) != 0) {
    RecordErrno(errno);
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
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL, 0) | O_NONBLOCK);
  for (;;) {
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      connection = Socket(fd);
      connection.timeouts_ = timeouts_;
      return true;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      RecordErrno(errno);
      return false;
    }
    if (!WaitFor(POLLIN, limit, cancel)) return false;
  }
}

bool Socket::Shutdown() {
  if (::shutdown(fd_, SHUT_RDWR) != 0) {
    RecordErrno(errno);
    return false;
  }
  return true;
}

namespace {
bool Address(int fd, bool local, std::uint32_t& address, std::uint16_t& port) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  int rc = local ? ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                 : ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) {
    RecordErrno(errno);
    return false;
  }
  address = ntohl(addr.sin_addr.s_addr);
  port = ntohs(addr.sin_port);
  return true;
}
}  // namespace

bool Socket::LocalAddress(std::uint32_t& address, std::uint16_t& port) const {
  return Address(fd_, true, address, port);
}

bool Socket::PeerAddress(std::uint32_t& address, std::uint16_t& port) const {
  return Address(fd_, false, address, port);
}

bool Socket::SetNoDelay(bool on) {
  int value = on ? 1 : 0;
  if (fd_ < 0 || ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0) {
    RecordErrno(fd_ < 0 ? ENOTSOCK : errno);
    return false;
  }
  return true;
}

bool Socket::NoDelay() const {
  int value = 0;
  socklen_t size = sizeof value;
  return fd_ >= 0 && ::getsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &value, &size) == 0 &&
         value != 0;
}

bool Socket::Readable() const {
  if (fd_ < 0) return false;
  pollfd pfd{static_cast<int>(fd_), POLLIN, 0};
  return ::poll(&pfd, 1, 0) > 0;
}

void Socket::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool Socket::SetResetOnClose(bool on) {
  linger lg{};
  lg.l_onoff = on ? 1 : 0;
  lg.l_linger = 0;
  if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0) {
    RecordErrno(fd_ < 0 ? ENOTSOCK : errno);
    return false;
  }
  return true;
}

void Socket::Abort() {
  if (fd_ >= 0) {
    linger lg{};
    lg.l_onoff = 1;
    lg.l_linger = 0;
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  }
  Close();
}

bool InitSockets() {
  Socket probe;
  return probe.Create();
}

}  // namespace platform
