#include "runlog/log_location.h"

#include "platform/files.h"

namespace runlog {

std::vector<std::string> DialogLogCandidates(const std::string& programFolder,
                                             const std::string& userDataFolder) {
  std::vector<std::string> paths;
  if (!programFolder.empty()) paths.push_back(platform::JoinPath(programFolder, kDialogLogName));
  if (!userDataFolder.empty())
    paths.push_back(
        platform::JoinPath(platform::JoinPath(userDataFolder, "QVUpgrade"), kDialogLogName));
  return paths;
}

}  // namespace runlog
