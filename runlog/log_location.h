// Where the dialog keeps its log. The engineer finds "QVUpgrade.log" beside the
// program, with the package, when the program stands in a folder of its own that can
// be written (a USB stick, a copied folder); a program installed in a system folder
// (/usr/bin, Program Files) never writes there, not even as root or administrator,
// and keeps it in the user's own folder instead: $XDG_STATE_HOME/QVUpgrade (by
// default ~/.local/state/QVUpgrade) on Linux, %APPDATA%\QVUpgrade on Windows.
#pragma once

#include <string>
#include <vector>

namespace runlog {

inline constexpr const char* kDialogLogName = "QVUpgrade.log";

// The paths to try, in order: beside the program (left out when `programFolder` is a
// system program folder, platform/program_folder.h), then below `userFolder` (left
// out when the system names none).
std::vector<std::string> DialogLogCandidates(const std::string& programFolder,
                                             const std::string& userFolder);

}  // namespace runlog
