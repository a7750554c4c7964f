#include "sim/simulator.h"

namespace sim {

const std::vector<FaultInfo>& CommandPortFaults() {
  static const std::vector<FaultInfo> faults;
  return faults;
}

void ServeCommandConnection(Session&) {}

}  // namespace sim
