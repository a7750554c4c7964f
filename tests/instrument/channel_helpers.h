// Helpers for the command-channel tests: a scripted peer on port 5000 of a loopback
// address of its own, and readable failure output for recorded UI events.
#pragma once

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "instrument/tcp_comm.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "tests/support/recording_ui.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_helpers.h"

namespace testing_support {

inline void PrintTo(const UiEvent& e, std::ostream* os) {
  static const char* const kinds[] = {"box", "beep", "wait-begin", "wait-end"};
  *os << "{" << kinds[e.kind];
  if (e.kind == UiEvent::kBox) *os << " \"" << e.text << "\" caption=\"" << e.caption << "\"";
  if (e.kind == UiEvent::kBox || e.kind == UiEvent::kBeep)
    *os << " flags=0x" << std::hex << e.flags << std::dec;
  *os << "}";
}

// Accepts one connection on <address>:5000 and runs `script` on it in a thread of
// its own; the connection is closed when the script returns.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(std::function<void(platform::Socket&)> script) {
    for (int attempt = 0; attempt < 50; ++attempt) {
      address_ = UnusedLoopbackAddress();
      if (listener_.Bind(address_, kCommandPort) && listener_.Listen(4)) break;
      listener_.Close();
    }
    if (!listener_.IsOpen()) throw std::runtime_error("no loopback peer could listen");
    thread_ = std::thread([this, script = std::move(script)] {
      platform::Socket connection;
      if (listener_.Accept(connection, &stop_)) script(connection);
    });
  }
  ~LoopbackPeer() {
    stop_ = true;
    thread_.join();
  }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  platform::Socket listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace testing_support
