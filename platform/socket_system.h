// What the sockets' portable part (socket.cpp) asks of the system's back end
// (posix/socket.cpp, win32/socket.cpp). Both systems offer the same Berkeley socket
// calls (getaddrinfo, bind, listen, getsockname, setsockopt, ...), which the portable
// part makes itself; only what differs lives behind the functions below: how a call
// that must not wait is made, how the system reports a failure, and what its
// options and address parsing are. Read by those three files only.
#pragma once

#ifdef _WIN32
#include "platform/win32/windows_api.h"
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/socket.h"

namespace platform::socket_system {

// The system's own type of a socket, and of shutting down both directions.
#ifdef _WIN32
using Native = SOCKET;
inline constexpr int kShutdownBoth = SD_BOTH;
#else
using Native = int;
inline constexpr int kShutdownBoth = SHUT_RDWR;
#endif
inline Native ToNative(Socket::Handle fd) { return static_cast<Native>(fd); }

// What Socket::WaitFor waits for (the values of POLLIN and POLLOUT).
inline constexpr short kWaitReadable = 1;  // data, the peer's end, or a connection to accept
inline constexpr short kWaitWritable = 4;  // room to send, or a connect that completed

// What a call that must not wait returns when it did nothing; -1 means it failed and
// the calling thread's socket error is recorded.
inline constexpr long kWouldBlock = -2;  // nothing can move now: wait for the socket
inline constexpr long kRetry = -3;       // cut short by a signal: call again at once

// Records the failure of the socket call just made as the calling thread's socket
// error.
void RecordCallError();
// Records an error the system kept for the socket (SO_ERROR of a failed connect).
void RecordPendingError(int error);

// Parses a dotted IPv4 address of four decimal fields.
bool ParseDottedQuad(const std::string& text, in_addr& address);
// The socket error for getaddrinfo's result code `rc` (0 when it succeeded but gave
// no address).
int ResolverError(int rc);
// Lets a listening socket bind the port it asks for, as the system allows it.
void ClaimPort(Native s);

// Starts connecting `fd` to `addr` without waiting: 0 when connected already,
// kWouldBlock while the connection is under way, -1 on failure.
int StartConnect(Socket::Handle fd, const sockaddr_in& addr);
// Waits at most `slice` until `fd` is ready for `events` (kWaitReadable or
// kWaitWritable): > 0 ready (or failed, which the next call reports), 0 not yet
// (the slice is over, or a signal cut it short), -1 failed.
int WaitSlice(Socket::Handle fd, short events, std::chrono::milliseconds slice);
// Sends up to `size` bytes without waiting: the count sent (> 0), kWouldBlock,
// kRetry or -1.
long SendSome(Socket::Handle fd, const char* data, std::size_t size);
// Receives up to `size` bytes without waiting: the count (0 when the peer has ended
// the connection), kWouldBlock, kRetry or -1.
long ReceiveSome(Socket::Handle fd, void* buffer, std::size_t size);
// Accepts one pending connection without waiting: the new socket (>= 0, ready for
// calls that must not wait and not inherited by child programs), kWouldBlock,
// kRetry or -1.
Socket::Handle AcceptOne(Socket::Handle listener);

}  // namespace platform::socket_system
