// Small scripted peers for tests: a server on a loopback address of its own that
// plays one connection by a script (an instrument's command port, or an FTP server
// with its active data connection), so that a test can send exactly the bytes, the
// pauses and the breaks that a hostile or unusual peer would.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/socket.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/wine.h"

namespace testing_support {

// Accepts one connection on <address>:<port> and runs `script` on it in a thread of
// its own; the connection is closed when the script returns. Without an address the
// peer takes a loopback address that no other test uses.
class ScriptedPeer {
 public:
  ScriptedPeer(std::uint16_t port, std::function<void(platform::Socket&)> script,
               const std::string& address = "") {
    for (int attempt = 0; attempt < 50 && !listener_.IsOpen(); ++attempt) {
      address_ = address.empty() ? UnusedLoopbackAddress() : address;
      if (!listener_.Bind(address_, port) || !listener_.Listen(4)) listener_.Close();
      if (!address.empty()) break;
    }
    if (!listener_.IsOpen()) throw std::runtime_error("no scripted peer could listen");
    thread_ = std::thread([this, script = std::move(script)] {
      platform::Socket connection;
      if (listener_.Accept(connection, &stop_)) script(connection);
      listener_.Close();
    });
  }
  ~ScriptedPeer() { Join(); }
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  const std::string& address() const { return address_; }
  // Waits until the script has ended (or gives up waiting for a connection); what
  // the script recorded may be read after this.
  void Join() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::string address_;
  platform::Socket listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One command line from the client, without its CR LF; nothing when the connection
// ended first. A client may stay silent longer than a test's shortened stall bound
// (while it waits on another connection): the peer waits up to 60 such bounds.
inline std::optional<std::string> ReadCommandLine(platform::Socket& socket) {
  std::string line;
  char c = 0;
  int stalls = 0;
  for (;;) {
    const int got = socket.ReceiveByte(c);
    if (got < 0 && platform::LastSocketError() == platform::kWsaEtimedout && ++stalls < 60)
      continue;
    if (got != 1) break;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    line.push_back(c);
  }
  return std::nullopt;
}

// Reads until the peer closes or resets; how it ended: 0 orderly end, -1 error (the
// calling thread's last socket error tells which). `received` gets every byte.
//
// Wine reports a peer's reset to recv as an orderly end, where Windows gives 10054.
// There a send tells the two apart: after a reset it fails with 10054, after an
// orderly end it still goes out (the peer answers it with a reset only later). The
// probe is made only under wine, so on Windows the reset must show in recv itself.
inline int DrainUntilEnd(platform::Socket& socket, std::string& received) {
  char buffer[65536];
  for (;;) {
    long n = socket.Receive(buffer, sizeof buffer);
    if (n == 0 && RunningUnderWine() && !socket.SendAll("?", 1)) return -1;
    if (n <= 0) return n == 0 ? 0 : -1;
    received.append(buffer, static_cast<std::size_t>(n));
  }
}

// "h1,h2,h3,h4,p1,p2" of a PORT command into an address and a port.
inline bool ParsePortArgument(const std::string& argument, std::string& host,
                              std::uint16_t& port) {
  int n[6];
  if (std::sscanf(argument.c_str(), "%d,%d,%d,%d,%d,%d", &n[0], &n[1], &n[2], &n[3], &n[4],
                  &n[5]) != 6)
    return false;
  host = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) + "." +
         std::to_string(n[3]);
  port = static_cast<std::uint16_t>(n[4] * 256 + n[5]);
  return true;
}

// An FTP server by script: the greeting, a reply per command verb (whole reply bytes,
// so a multi-line reply is given as its lines), and what STOR does.
struct FtpScript {
  std::string greeting = "220 Ready.\r\n";
  std::map<std::string, std::string> replies = {
      {"USER", "331 Password required.\r\n"}, {"PASS", "230 Logged in.\r\n"},
      {"PORT", "200 PORT command successful.\r\n"}, {"TYPE", "200 Type set to I.\r\n"},
      {"CWD", "250 CWD command successful.\r\n"}, {"QUIT", "221 Goodbye.\r\n"},
      {"STOR", "150 Opening BINARY mode data connection.\r\n"}};
  // After the STOR reply: whether the server connects to the announced data port,
  // and its reply once the data connection has ended.
  bool storConnects = true;
  std::string storCompletion = "226 Transfer complete.\r\n";
  // Called with the announced data address and port before the server connects (a
  // third host racing the instrument to the port, say).
  std::function<void(const std::string&, std::uint16_t)> beforeDataConnection;
  // Called once, when the first bytes of the file have arrived.
  std::function<void()> onFirstData;
  // Nonzero: once this many bytes of the file have arrived the server drops the data
  // connection with a reset (it cannot write them, say), then sends storCompletion.
  std::size_t dataDropAfter = 0;
};

// What an FTP script saw: the command lines, the data received, and how the data
// connection ended (0 orderly, -1 reset or error, 1 never opened).
struct FtpPeerLog {
  std::vector<std::string> commands;
  std::string data;
  int dataEnd = 1;
  int dataEndError = 0;
};

// Serves one control connection by `script`, connecting data connections from
// `ownAddress` (the server's own address, as a real server with one interface does).
inline void ServeFtpScript(platform::Socket& control, const FtpScript& script,
                           const std::string& ownAddress, FtpPeerLog& log) {
  if (!control.SendAll(script.greeting)) return;
  std::string dataHost;
  std::uint16_t dataPort = 0;
  while (auto line = ReadCommandLine(control)) {
    log.commands.push_back(*line);
    const std::string verb = line->substr(0, line->find(' '));
    if (verb == "PORT") ParsePortArgument(line->substr(5), dataHost, dataPort);
    auto reply = script.replies.find(verb);
    if (!control.SendAll(reply == script.replies.end() ? "502 Not implemented.\r\n"
                                                        : reply->second))
      return;
    if (verb == "QUIT") return;
    if (verb != "STOR") continue;
    if (script.beforeDataConnection) script.beforeDataConnection(dataHost, dataPort);
    if (!script.storConnects) continue;
    platform::Socket data;
    if (!data.Bind(ownAddress, 0)) return;
    if (!data.Connect(dataHost, dataPort)) {
      // Refused, or reset by a client that gave up on it at once.
      log.dataEnd = -1;
      log.dataEndError = platform::LastSocketError();
      if (!control.SendAll(script.storCompletion)) return;
      continue;
    }
    if (script.dataDropAfter > 0) {
      char buffer[4096];
      long n = 0;
      while (log.data.size() < script.dataDropAfter &&
             (n = data.Receive(buffer, sizeof buffer)) > 0)
        log.data.append(buffer, static_cast<std::size_t>(n));
      data.Abort();
      log.dataEnd = -1;
      if (!control.SendAll(script.storCompletion)) return;
      continue;
    }
    if (script.onFirstData) {
      char first[4096];
      long n = data.Receive(first, sizeof first);
      if (n > 0) log.data.append(first, static_cast<std::size_t>(n));
      script.onFirstData();
    }
    log.dataEnd = DrainUntilEnd(data, log.data);
    log.dataEndError = log.dataEnd < 0 ? platform::LastSocketError() : 0;
    if (!control.SendAll(script.storCompletion)) return;
  }
}

}  // namespace testing_support
