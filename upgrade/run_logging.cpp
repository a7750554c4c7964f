/*
 * Writes a run's facts into the dialog's run log: the ticked modules, the package's file count and
 * bytes, and one timed record per file. Each writer does nothing when the dialog keeps no log.
 */
#include "upgrade/run_logging.h"

#include <vector>

#include "upgrade/qvupgrade_dlg.h"

std::shared_ptr<runlog::WireTrace> CQVUpgradeDlg::WireTraceOfRun() const {
  // The log doubles as the wire trace, handed out only while its tracing is on.
  if (m_pLog && m_pLog->TraceEnabled()) return m_pLog;
  return nullptr;
}

void CQVUpgradeDlg::LogModules() {
  if (!m_pLog) return;
  std::vector<std::string> ticked;
  for (const QvModule& m : kQvModules)
    if (this->*m.flag) ticked.push_back(m.name);
  m_pLog->Modules(ticked);
}

void CQVUpgradeDlg::LogPackage(const std::string& folder) {
  if (m_pLog) m_pLog->Package(folder, m_nFileCount, m_dBytesTotal);
}

namespace upgrade {

LoggedFile::LoggedFile(const CQVUpgradeDlg& dlg, std::string localPath, std::string remotePath,
                       std::uint64_t bytes)
    : log_(dlg.Log()), started_(std::chrono::steady_clock::now()) {
  record_.localPath = std::move(localPath);
  record_.remotePath = std::move(remotePath);
  record_.bytes = bytes;
}

LoggedFile::~LoggedFile() {
  // Runs on every way out of the transfer, so a failed file is recorded too, with sent false
  // unless Sent() came first; time counts steady-clock milliseconds since construction.
  if (log_ == nullptr) return;
  record_.time = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started_);
  log_->File(record_);
}

}  // namespace upgrade
