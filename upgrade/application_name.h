// The upgrade tool's name: the caption of its application message boxes and the
// stem of its instance-lock names. Each program of the tool gives it to the platform
// layer at its start (platform::SetApplicationName), and so does the run.
#pragma once

namespace upgrade {

inline constexpr const char* kApplicationName = "QVUpgrade";

}  // namespace upgrade
