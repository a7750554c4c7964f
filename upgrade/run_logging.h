// How the upgrade operations put a run on record: the dialog's helpers that write
// into its run log, and the record of one file's transfer.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "runlog/run_log.h"

class CQVUpgradeDlg;

namespace upgrade {

// One file's transfer on record: made just before the file is sent, told when it has
// been sent, written into the run log (its size, time and outcome) when it goes out
// of scope, on every way out of the transfer.
class LoggedFile {
 public:
  LoggedFile(const CQVUpgradeDlg& dlg, std::string localPath, std::string remotePath,
             std::uint64_t bytes);
  ~LoggedFile();
  LoggedFile(const LoggedFile&) = delete;
  LoggedFile& operator=(const LoggedFile&) = delete;

  void Sent() { record_.sent = true; }

 private:
  runlog::RunLog* log_;
  runlog::FileRecord record_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace upgrade
