// The named event through which a parent asks a child program of this project to
// end (Windows has no SIGTERM for console programs).
#pragma once

#include <string>

namespace platform {

inline std::string StopEventName(unsigned long processId) {
  return "Local\\qv450-stop-" + std::to_string(processId);
}

}  // namespace platform
