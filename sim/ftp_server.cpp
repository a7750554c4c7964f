// Placeholder until the FTP server is written.
#include "sim/simulator.h"

namespace sim {

const std::vector<FaultInfo>& FtpFaults() {
  static const std::vector<FaultInfo> faults;
  return faults;
}

void ServeFtpConnection(Session&) {}

}  // namespace sim
