// The POSIX calls behind the sockets (see socket_system.h). A socket is made
// blocking; each call that must not wait says so itself (MSG_DONTWAIT), and the
// waits are poll() in short slices. Errors arrive in errno and are kept as the
// Windows Sockets codes they mean.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/socket.h"
#include "platform/socket_system.h"

namespace platform {

namespace socket_system {

// Reads errno at once, so it must come straight after the failing call, before anything else can
// change errno.
void RecordCallError() { SetLastSocketError(SocketErrorFromErrno(errno)); }

void RecordPendingError(int error) { SetLastSocketError(SocketErrorFromErrno(error)); }

bool ParseDottedQuad(const std::string& text, in_addr& address) {
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// EAI_SYSTEM leaves the detail in errno; every other resolver code is mapped by itself.
int ResolverError(int rc) {
  return rc == EAI_SYSTEM ? SocketErrorFromErrno(errno) : SocketErrorFromResolver(rc);
}

void ClaimPort(Native s) {
  // SO_REUSEADDR lets a new listener bind a port that connections of an earlier socket still hold
  // in TIME_WAIT.
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

int StartConnect(Socket::Handle fd, const sockaddr_in& addr) {
  const int s = ToNative(fd);
  // The socket stays non-blocking after this. Results: 0 when connected at once; kWouldBlock when
  // the connection is pending, after which the caller waits for writability and reads SO_ERROR; -1
  // with the error recorded.
  int flags = ::fcntl(s, F_GETFL, 0);
  ::fcntl(s, F_SETFL, flags | O_NONBLOCK);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return 0;
  if (errno == EINPROGRESS) return static_cast<int>(kWouldBlock);
  RecordCallError();
  return -1;
}

int WaitSlice(Socket::Handle fd, short events, std::chrono::milliseconds slice) {
  // kWaitWritable asks for POLLOUT; any other value asks for POLLIN.
  pollfd pfd{ToNative(fd), events == kWaitWritable ? short{POLLOUT} : short{POLLIN}, 0};
  int rc = ::poll(&pfd, 1, static_cast<int>(slice.count()));
  if (rc >= 0) return rc;
  // An interrupted poll counts as a slice in which nothing became ready, so the caller checks its
  // flags and waits again.
  if (errno == EINTR) return 0;
  RecordCallError();
  return -1;
}

long SendSome(Socket::Handle fd, const char* data, std::size_t size) {
  // Never SIGPIPE: a peer that is gone is an error of this call.
  ssize_t n = ::send(ToNative(fd), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  // A send that took no bytes counts as kWouldBlock, so SendAll waits for room instead of counting
  // it as progress.
  if (n >= 0) return n > 0 ? static_cast<long>(n) : kWouldBlock;
  if (errno == EINTR) return kRetry;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return kWouldBlock;
  RecordCallError();
  return -1;
}

long ReceiveSome(Socket::Handle fd, void* buffer, std::size_t size) {
  ssize_t n = ::recv(ToNative(fd), buffer, size, MSG_DONTWAIT);
  // 0 is passed on unchanged: the peer has ended the stream.
  if (n >= 0) return static_cast<long>(n);
  if (errno == EINTR) return kRetry;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return kWouldBlock;
  RecordCallError();
  return -1;
}

Socket::Handle AcceptOne(Socket::Handle listener) {
  const int s = ToNative(listener);
  ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL, 0) | O_NONBLOCK);
  int fd = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd >= 0) return fd;
  // ECONNABORTED: the pending connection was dropped before it was taken; trying again takes the
  // next one.
  if (errno == EINTR || errno == ECONNABORTED) return kRetry;  // a peer that gave up
  if (errno == EAGAIN || errno == EWOULDBLOCK) return kWouldBlock;
  RecordCallError();
  return -1;
}

}  // namespace socket_system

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
    // Any other resolver code, including ones this switch does not know, becomes kWsaNoRecovery.
    default: return kWsaNoRecovery;
  }
}

bool Socket::Create() {
  Close();
  // SOCK_CLOEXEC keeps the socket out of programs started by exec, such as a ChildProcess.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    socket_system::RecordCallError();
    return false;
  }
  return true;
}

bool Socket::Readable() const {
  if (fd_ < 0) return false;
  pollfd pfd{socket_system::ToNative(fd_), POLLIN, 0};
  // A zero-timeout poll: true when data, the end of the stream or an error condition is waiting.
  return ::poll(&pfd, 1, 0) > 0;
}

void Socket::Close() {
  if (fd_ >= 0) {
    ::close(socket_system::ToNative(fd_));
    fd_ = -1;
  }
}

bool InitSockets() {
  // Creating one socket shows that sockets work; the probe's destructor closes it again.
  Socket probe;
  return probe.Create();
}

}  // namespace platform
