// Where the dialog keeps its log. The engineer finds "QVUpgrade.log" beside the
// program, with the package, when that folder can be written (a USB stick, a copied
// folder); a program installed where users cannot write keeps it in the user's own
// application-data folder instead.
#pragma once

#include <string>
#include <vector>

namespace runlog {

inline constexpr const char* kDialogLogName = "QVUpgrade.log";

// The paths to try, in order: beside the program, then below the user's
// application-data folder (left out when the system names none).
std::vector<std::string> DialogLogCandidates(const std::string& programFolder,
                                             const std::string& userDataFolder);

}  // namespace runlog
