#include "platform/line_channel.h"

#include <algorithm>

namespace platform {
namespace {

// Bytes asked of the socket at a time: a typical reply arrives in one receive.
constexpr std::size_t kReceiveBlock = 16 * 1024;

}  // namespace

LineScan ScanLine(std::string_view buffered, std::size_t maxBytes, std::size_t scanned) {
  LineScan scan;
  // Only the first maxBytes + 1 bytes can hold the LF of an acceptable line.
  const std::size_t window = std::min(buffered.size(), maxBytes + 1);
  const std::size_t from = std::min(scanned, window);
  const std::size_t lf = buffered.substr(0, window).find('\n', from);
  if (lf == std::string_view::npos) {
    scan.status = buffered.size() > maxBytes ? LineScan::kTooLong : LineScan::kNeedMore;
    return scan;
  }
  scan.status = LineScan::kComplete;
  scan.consumed = lf + 1;
  scan.line.reserve(lf);
  for (char c : buffered.substr(0, lf))
    if (c != '\r' && c != '\0') scan.line.push_back(c);
  return scan;
}

void LineChannel::Clear() {
  buffer_.clear();
  buffer_.shrink_to_fit();
  scanned_ = 0;
}

bool LineChannel::Readable() const { return !buffer_.empty() || socket_.Readable(); }

LineChannel::Clock::time_point LineChannel::Deadline() const {
  return Clock::now() + socket_.EffectiveTimeouts().io;
}

bool LineChannel::Fail(int code) {
  Clear();
  SetLastSocketError(code);
  return false;
}

bool LineChannel::ReadLine(std::string& line, std::size_t maxBytes, Clock::time_point deadline,
                           std::size_t* consumed) {
  for (;;) {
    LineScan scan = ScanLine(buffer_, maxBytes, scanned_);
    if (scan.status == LineScan::kComplete) {
      buffer_.erase(0, scan.consumed);
      scanned_ = 0;
      if (consumed) *consumed = scan.consumed;
      line = std::move(scan.line);
      return true;
    }
    if (scan.status == LineScan::kTooLong) return Fail(kWsaEmsgsize);
    scanned_ = buffer_.size();

    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Fail(kWsaEtimedout);
    // Never more than the line may still take: the buffer stays within the limit
    // and one block, whatever the peer sends.
    const std::size_t room = maxBytes + 1 - buffer_.size();
    const std::size_t want = std::min(kReceiveBlock, room);
    const std::size_t had = buffer_.size();
    buffer_.resize(had + want);
    const long got = socket_.Receive(buffer_.data() + had, want, left);
    if (got <= 0) {
      buffer_.resize(had);
      // A closed connection records no error of its own; name it, rather than show
      // whatever an earlier call left behind.
      if (got == 0) return Fail(kWsaEconnreset);
      return Fail(LastSocketError());
    }
    buffer_.resize(had + static_cast<std::size_t>(got));
  }
}

std::size_t LineChannel::ReadSome(char* buffer, std::size_t size, Clock::time_point deadline) {
  if (size == 0) return 0;
  if (!buffer_.empty()) {
    const std::size_t n = std::min(size, buffer_.size());
    std::copy_n(buffer_.data(), n, buffer);
    buffer_.erase(0, n);
    scanned_ = 0;
    return n;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return (Fail(kWsaEtimedout), 0);
  const long got = socket_.Receive(buffer, size, left);
  if (got > 0) return static_cast<std::size_t>(got);
  if (got == 0) return (Fail(kWsaEconnreset), 0);
  return (Fail(LastSocketError()), 0);
}

}  // namespace platform
