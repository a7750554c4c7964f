// Helpers shared by the FTP client tests: the expected PORT line for a simulator and
// whether the data port is free again.
#pragma once

#include <string>

#include "ftp/ftp_comm.h"
#include "platform/socket.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_helpers.h"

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

// True when port 20 can be listened on again.
inline bool DataPortFree() {
  platform::Socket socket;
  return socket.Bind("", kFtpDataPort) && socket.Listen(1);
}

}  // namespace ftp_testing
