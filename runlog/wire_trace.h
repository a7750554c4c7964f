// The wire trace: every line a channel sends to the instrument or receives from it.
// A channel that is given a trace calls it for each line, on whatever thread it runs
// (a transfer worker included); implementations are thread-safe. Blocks are traced
// as their header and the number of data bytes that follow, never the data.
#pragma once

#include <cstdint>
#include <string_view>

namespace runlog {

class WireTrace {
 public:
  virtual ~WireTrace() = default;
  // `channel` names the connection: "5000" for the command port, "21" for FTP.
  // A line as sent, its CR LF left out.
  virtual void LineSent(std::string_view channel, std::string_view line) = 0;
  // A line as received, its line end left out.
  virtual void LineReceived(std::string_view channel, std::string_view line) = 0;
  // A definite-length block: its header ("mmem:data ...,#<d><size>") and data size.
  virtual void BlockSent(std::string_view channel, std::string_view header,
                         std::uint64_t dataBytes) = 0;
};

// The text without the CR LF (or LF) that ends it on the wire.
inline std::string_view WithoutLineEnd(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

}  // namespace runlog
