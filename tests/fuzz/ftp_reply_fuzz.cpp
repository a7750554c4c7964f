// The FTP client's reply handling on any bytes a server may send.
#include <cstdint>
#include <cstring>
#include <string>

#include "ftp/ftp_comm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // Byte by byte into reply lines, each one judged as the client judges it.
  std::string line;
  for (char c : bytes) {
    if (ftp::AddReplyByte(line, c)) {
      if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) __builtin_trap();
      ftp::IsNegativeReply(line);
      line.clear();
    }
  }
  const std::string stripped = ftp::StripLeadingBlanks(bytes);
  if (stripped.size() > bytes.size() ||
      bytes.compare(bytes.size() - stripped.size(), std::string::npos, stripped) != 0)
    __builtin_trap();
  ftp::IsNegativeReply(bytes);
  if (size >= 6) {
    std::uint32_t address;
    std::uint16_t port;
    std::memcpy(&address, data, 4);
    std::memcpy(&port, data + 4, 2);
    const std::string command = ftp::PortCommand(address, port);
    if (command.rfind("PORT ", 0) != 0 || command.size() > 28) __builtin_trap();
  }
  return 0;
}
