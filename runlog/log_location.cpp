/*
 * Lists the log paths to try: beside the program unless that folder is empty or a system folder,
 * then a QVUpgrade folder under the user folder.
 */
#include "runlog/log_location.h"

#include "platform/files.h"
#include "platform/program_folder.h"

namespace runlog {

std::vector<std::string> DialogLogCandidates(const std::string& programFolder,
                                             const std::string& userFolder) {
  std::vector<std::string> paths;
  if (!programFolder.empty() && !platform::IsSystemProgramFolder(programFolder))
    paths.push_back(platform::JoinPath(programFolder, kDialogLogName));
  if (!userFolder.empty())
    paths.push_back(
        platform::JoinPath(platform::JoinPath(userFolder, "QVUpgrade"), kDialogLogName));
  return paths;
}

}  // namespace runlog
