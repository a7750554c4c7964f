// A plain client of the instrument's text services (the command port, the FTP
// control connection) for tests that speak the protocol by hand: raw bytes out,
// lines back.
#pragma once

#include <cstdint>
#include <string>

#include "platform/socket.h"

namespace testing_support {

class LineClient {
 public:
  LineClient(const std::string& address, std::uint16_t port) {
    connected_ = socket_.Connect(address, port);
  }
  bool connected() const { return connected_; }
  platform::Socket& socket() { return socket_; }
  bool Send(const std::string& bytes) { return socket_.SendAll(bytes); }
  // One line without its LF (and a CR before it); false when the connection ends
  // first, or the socket layer's receive bound passes: `line` then holds what came.
  bool Line(std::string& line) {
    line.clear();
    char c;
    while (socket_.ReceiveByte(c) == 1) {
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      line.push_back(c);
    }
    return false;
  }
  // The same, with "(closed)" after what came when no whole line did.
  std::string Line() {
    std::string line;
    return Line(line) ? line : line + "(closed)";
  }
  // `command` and CR LF out, one line back.
  std::string Ask(const std::string& command) {
    if (!Send(command + "\r\n")) return "(send failed)";
    return Line();
  }
  // True when the peer ends the connection (orderly or by a reset) before the socket
  // layer's receive bound; false when it is still open and silent.
  bool EndedByPeer() {
    char c;
    for (;;) {
      const int n = socket_.ReceiveByte(c);
      if (n == 0) return true;
      if (n < 0) return platform::LastSocketError() != platform::kWsaEtimedout;
    }
  }
  void Close() { socket_.Close(); }

 private:
  platform::Socket socket_;
  bool connected_ = false;
};

}  // namespace testing_support
