// The Windows Sockets calls behind the sockets (see socket_system.h). The system
// reports its errors as the very codes the message texts are keyed by, so they are
// taken straight from WSAGetLastError. Every socket is non-blocking underneath: each
// wait is a select() in short slices.
#include "platform/win32/windows_api.h"

#include <algorithm>

#include "platform/socket.h"
#include "platform/socket_system.h"

namespace platform {
namespace {

bool SetNonBlocking(SOCKET s) {
  u_long on = 1;
  if (::ioctlsocket(s, FIONBIO, &on) != 0) {
    socket_system::RecordCallError();
    return false;
  }
  return true;
}

}  // namespace

namespace socket_system {

void RecordCallError() { SetLastSocketError(::WSAGetLastError()); }

void RecordPendingError(int error) { SetLastSocketError(error); }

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

// getaddrinfo on Windows fails with Windows Sockets codes already.
int ResolverError(int rc) { return SocketErrorFromResolver(rc != 0 ? rc : WSAHOST_NOT_FOUND); }

// SO_EXCLUSIVEADDRUSE, not SO_REUSEADDR: on Windows SO_REUSEADDR would let a second
// program bind the same port (the PC's FTP data port 20) and steal the instrument's
// data connection; exclusive use makes that second bind fail with 10048 instead.
void ClaimPort(Native s) {
  BOOL one = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
               sizeof one);
}

int StartConnect(Socket::Handle fd, const sockaddr_in& addr) {
  if (::connect(ToNative(fd), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
    return 0;
  int err = ::WSAGetLastError();
  if (err == WSAEWOULDBLOCK || err == WSAEINPROGRESS) return static_cast<int>(kWouldBlock);
  SetLastSocketError(err);
  return -1;
}

// A failed connect shows in the exception set; it counts as ready, and the caller
// reads the error.
int WaitSlice(Socket::Handle fd, short events, std::chrono::milliseconds slice) {
  const bool forWriting = events == kWaitWritable;
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(ToNative(fd), &ready);
  FD_SET(ToNative(fd), &failed);
  timeval tv;
  tv.tv_sec = static_cast<long>(slice.count() / 1000);
  tv.tv_usec = static_cast<long>((slice.count() % 1000) * 1000);
  int rc = ::select(0, forWriting ? nullptr : &ready, forWriting ? &ready : nullptr, &failed,
                    &tv);
  if (rc > 0) return rc;
  if (rc == SOCKET_ERROR) {
    RecordCallError();
    return -1;
  }
  return 0;
}

long SendSome(Socket::Handle fd, const char* data, std::size_t size) {
  // send takes an int count: large buffers go in pieces.
  const int chunk = static_cast<int>(std::min<std::size_t>(size, 1u << 20));
  int n = ::send(ToNative(fd), data, chunk, 0);
  if (n > 0) return n;
  int err = ::WSAGetLastError();
  if (n == SOCKET_ERROR && err != WSAEWOULDBLOCK) {
    SetLastSocketError(err);
    return -1;
  }
  return kWouldBlock;
}

long ReceiveSome(Socket::Handle fd, void* buffer, std::size_t size) {
  const int want = static_cast<int>(std::min<std::size_t>(size, 1u << 30));
  int n = ::recv(ToNative(fd), static_cast<char*>(buffer), want, 0);
  if (n >= 0) return n;
  int err = ::WSAGetLastError();
  if (err != WSAEWOULDBLOCK) {
    SetLastSocketError(err);
    return -1;
  }
  return kWouldBlock;
}

Socket::Handle AcceptOne(Socket::Handle listener) {
  SOCKET s = ::accept(ToNative(listener), nullptr, nullptr);
  if (s != INVALID_SOCKET) {
    // An accepted socket inherits the listener's mode; set it all the same, the
    // waits rely on it.
    if (!SetNonBlocking(s)) {
      ::closesocket(s);
      return -1;
    }
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return static_cast<Socket::Handle>(s);
  }
  int err = ::WSAGetLastError();
  if (err == WSAEINTR || err == WSAECONNRESET) return kRetry;  // a peer that gave up
  if (err == WSAEWOULDBLOCK) return kWouldBlock;
  SetLastSocketError(err);
  return -1;
}

}  // namespace socket_system

namespace {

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

}  // namespace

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

bool Socket::Create() {
  Close();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    socket_system::RecordCallError();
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

bool Socket::Readable() const {
  if (fd_ < 0) return false;
  const SOCKET s = socket_system::ToNative(fd_);
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  timeval none{0, 0};
  return ::select(0, &ready, nullptr, &failed, &none) > 0;
}

void Socket::Close() {
  if (fd_ >= 0) {
    ::closesocket(socket_system::ToNative(fd_));
    fd_ = -1;
  }
}

bool InitSockets() {
  if (g_winsock.startError() != 0) {
    SetLastSocketError(g_winsock.startError());
    return false;
  }
  Socket probe;
  return probe.Create();
}

}  // namespace platform
