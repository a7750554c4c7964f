// Helpers shared by the FTP client tests: the expected PORT line for a simulator,
// bounded waits for what a worker thread does, and a guard for the time-outs.
#pragma once

#include <functional>
#include <string>

#include "ftp/ftp_comm.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "tests/support/recording_ui.h"
#include "tests/support/sim_fixture.h"

namespace ftp_testing {

// The PORT line the client must send to a server at `address`: the kernel picks the
// same local address for every connection to it, so one probe connection tells.
inline std::string ExpectedPortLine(const std::string& address) {
  platform::Socket probe;
  std::uint32_t local = 0;
  std::uint16_t port = 0;
  if (!probe.Connect(address, kFtpControlPort) || !probe.LocalAddress(local, port))
    return "(no local address)";
  return ftp::PortCommand(local, kFtpDataPort) + "\r\n";
}

inline const std::string kLoginWire = "USER bramel\r\nPASS vellori38\r\n";

// Polls `done` until it holds or a generous bound has passed; returns its last value.
// For what a worker thread does after StoreFile has returned (its message box).
inline bool WaitUntil(const std::function<bool()>& done, int boundMs = 20000) {
  for (int waited = 0; waited < boundMs; waited += 5) {
    if (done()) return true;
    platform::SleepMs(5);
  }
  return done();
}

inline bool WaitForBoxes(const testing_support::RecordingUi& ui, std::size_t count) {
  return WaitUntil([&] { return ui.Boxes().size() >= count; });
}

// True when port 20 can be listened on again.
inline bool DataPortFree() {
  platform::Socket socket;
  return socket.Bind("", kFtpDataPort) && socket.Listen(1);
}

// Restores the socket layer's time-outs when the test ends.
class TimeoutsGuard {
 public:
  TimeoutsGuard() : saved_(platform::GetTimeouts()) {}
  ~TimeoutsGuard() { platform::SetTimeouts(saved_); }

 private:
  platform::Timeouts saved_;
};

inline sim::Options WithFaults(std::set<std::string> faults) {
  sim::Options options;
  options.faults = std::move(faults);
  return options;
}

}  // namespace ftp_testing
