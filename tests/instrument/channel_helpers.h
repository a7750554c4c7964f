// Helpers for the command-channel tests: a scripted peer on port 5000 of a loopback
// address of its own, and readable failure output for recorded UI events.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "instrument/tcp_comm.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "tests/support/recording_ui.h"
#include "tests/support/scripted_peer.h"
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

// A scripted peer on port 5000: one connection, played by `script`.
class LoopbackPeer : public ScriptedPeer {
 public:
  explicit LoopbackPeer(std::function<void(platform::Socket&)> script)
      : ScriptedPeer(kCommandPort, std::move(script)) {}
};

}  // namespace testing_support
