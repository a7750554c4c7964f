// One reader for every text protocol of the tool: the instrument's command port and
// the FTP control connection both answer in lines ended by LF. The channel reads the
// socket in blocks and keeps whatever follows a line's LF for the next line, bounds
// a line's length, gives a whole line one deadline (a peer that trickles a byte every
// few seconds cannot hold a line open), and reports every failure the same way, as a
// socket error code of the calling thread:
//   10040 "Message too long."          more bytes before the LF than the limit allows
//   10060 "Connection timed out."      the line was not complete by its deadline
//   10054 "Connection reset by peer."  the peer closed the connection before the LF
// and the socket's own code for any other failure.
//
// Built on platform::Socket alone; no system call of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/socket.h"

namespace platform {

// The longest reply line of either protocol (bytes before the LF, the dropped CR and
// zero bytes included).
inline constexpr std::size_t kMaxReplyLine = 64 * 1024;

// What the bytes buffered so far hold. Pure, for the channel and its tests.
struct LineScan {
  enum Status { kComplete, kNeedMore, kTooLong } status = kNeedMore;
  std::size_t consumed = 0;  // kComplete: bytes of the line including its LF
  std::string line;          // kComplete: the line without LF, CR and zero bytes
};
// Looks for the first line in `buffered`: complete when an LF comes within
// `maxBytes` + 1 bytes, too long when more than `maxBytes` bytes come before it (or
// before the end of what has arrived), otherwise more bytes are needed. Bytes before
// `scanned` are known to hold no LF.
LineScan ScanLine(std::string_view buffered, std::size_t maxBytes, std::size_t scanned = 0);

class LineChannel {
 public:
  using Clock = std::chrono::steady_clock;

  // Reads from `socket`, which must outlive the channel.
  explicit LineChannel(Socket& socket) : socket_(socket) {}
  LineChannel(const LineChannel&) = delete;
  LineChannel& operator=(const LineChannel&) = delete;

  // Forgets every buffered byte: for a connection that is made anew or closed.
  void Clear();
  // True when a read would not wait now: a byte is buffered, or the socket is
  // readable (data, an end or a failure has arrived).
  bool Readable() const;
  // The deadline of a line (or of a reply of several lines) that starts now: the
  // stall bound of the channel's socket (its own, its run's or the process default,
  // see Socket::EffectiveTimeouts), Timeouts::io, from now.
  Clock::time_point Deadline() const;

  // Reads one line ended by LF within `maxBytes` bytes and by `deadline`. The LF ends
  // the line and is not part of it; CR and zero bytes are dropped wherever they
  // stand. Bytes after the LF stay for the next read. On failure: false with the
  // calling thread's last socket error set (see above), the buffered bytes dropped,
  // `line` unchanged. `consumed`, when given, receives the bytes the line took from
  // the connection (its LF and dropped bytes included).
  bool ReadLine(std::string& line, std::size_t maxBytes, Clock::time_point deadline,
                std::size_t* consumed = nullptr);
  bool ReadLine(std::string& line, std::size_t maxBytes = kMaxReplyLine) {
    return ReadLine(line, maxBytes, Deadline());
  }
  // Reads whatever comes next, lines or not (the bytes of a block): first what is
  // buffered, otherwise what one receive brings by `deadline`, at most `size` bytes.
  // The count; 0 on failure, with the calling thread's last socket error set as
  // ReadLine sets it (10060 past the deadline, 10054 at the peer's end).
  std::size_t ReadSome(char* buffer, std::size_t size, Clock::time_point deadline);

 private:
  bool Fail(int code);
  Socket& socket_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes at the start of buffer_ known to hold no LF
};

}  // namespace platform
