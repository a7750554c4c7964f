// The FTP client's reply handling, and the line scanning under both text protocols,
// on any bytes a server may send.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "ftp/ftp_comm.h"
#include "platform/line_channel.h"
#include "platform/socket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // The first byte picks a line limit, so that the too-long path is reached too.
  const std::size_t limit = size > 0 ? 1 + data[0] % 64 : platform::kMaxReplyLine;

  // Line by line, as the channel takes them from its buffer; every line is judged as
  // the client judges replies, and a multi-line reply is followed to its last line.
  std::string_view rest = bytes;
  std::string openCode;
  while (!rest.empty()) {
    const platform::LineScan scan = platform::ScanLine(rest, limit);
    // Scanning on from any point already known to hold no LF gives the same answer.
    const std::size_t known = scan.status == platform::LineScan::kComplete
                                  ? scan.consumed - 1
                                  : std::min(rest.size(), limit);
    const platform::LineScan again = platform::ScanLine(rest, limit, known / 2);
    if (again.status != scan.status || again.consumed != scan.consumed || again.line != scan.line)
      __builtin_trap();
    if (scan.status != platform::LineScan::kComplete) {
      if (scan.status == platform::LineScan::kTooLong &&
          rest.substr(0, limit + 1).find('\n') != std::string_view::npos)
        __builtin_trap();  // a line within the limit was called too long
      break;
    }
    if (scan.consumed == 0 || scan.consumed > rest.size() || rest[scan.consumed - 1] != '\n' ||
        scan.line.size() > limit ||
        scan.line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
      __builtin_trap();
    const std::string& line = scan.line;
    ftp::IsNegativeReply(line);
    if (openCode.empty()) {
      openCode = ftp::MultiLineReplyCode(line);
      if (!openCode.empty() &&
          (openCode.size() != 3 || ftp::StripLeadingBlanks(line).rfind(openCode + "-", 0) != 0))
        __builtin_trap();
    } else if (ftp::EndsMultiLineReply(openCode, line)) {
      openCode.clear();
    }
    rest.remove_prefix(scan.consumed);
  }

  const std::string stripped = ftp::StripLeadingBlanks(bytes);
  if (stripped.size() > bytes.size() ||
      bytes.compare(bytes.size() - stripped.size(), std::string::npos, stripped) != 0)
    __builtin_trap();
  if (size >= 6) {
    std::uint32_t address;
    std::uint16_t port;
    std::memcpy(&address, data, 4);
    std::memcpy(&port, data + 4, 2);
    const std::string command = ftp::PortCommand(address, port);
    if (command.rfind("PORT ", 0) != 0 || command.size() > 28) __builtin_trap();
    const std::string dotted = platform::DottedAddress(address);
    if (dotted.size() < 7 || dotted.size() > 15) __builtin_trap();
  }
  return 0;
}
