#include "upgrade/copy_verifier.h"

#include "app/qvupgrade_dlg.h"
#include "instrument/tcp_comm.h"
#include "platform/ui.h"
#include "runlog/run_log.h"

bool CCopyVerifier::Check(const std::string& remoteFolder,
                          const std::vector<upgrade::SentFile>& sent, bool& unsettled) {
  std::string catalog;
  if (!m_tcp.ReadCatalog(remoteFolder + "/", catalog)) return false;
  if (!upgrade::CatalogFiles(catalog).empty()) m_bSizesReported = true;
  const upgrade::CopyCheck check = upgrade::CheckCopies(catalog, sent, m_bSizesReported);
  unsettled = check.outcome == upgrade::CopyCheck::kNoSizes;
  if (check.outcome == upgrade::CopyCheck::kNoSizes) return true;  // judged later, or never
  if (check.outcome == upgrade::CopyCheck::kConfirmed) {
    if (m_dlg.m_pLog)
      for (const upgrade::SentFile& file : sent)
        m_dlg.m_pLog->Verified(remoteFolder + "/" + file.name,
                               {true, runlog::GroupedDigits(file.size) + " bytes"});
    return true;
  }
  const std::string path = remoteFolder + "/" + check.name;
  m_dlg.m_strTransferAt = path;  // where the failed run stopped: the file that differs
  if (m_dlg.m_pLog) {
    const std::string found = check.found ? runlog::GroupedDigits(*check.found) + " bytes" : "none";
    m_dlg.m_pLog->Verified(path, {false, "sent " + runlog::GroupedDigits(check.sent) +
                                             " bytes, found " + found});
  }
  m_dlg.ShowMessage(upgrade::CopyMismatchMessage(path, check.sent, check.found),
                    platform::MB_ICONHAND);
  return false;
}

bool CCopyVerifier::CheckFolder(const std::string& remoteFolder,
                                const std::vector<upgrade::SentFile>& sent) {
  const bool sizesKnownBefore = m_bSizesReported;
  bool unsettled = false;
  if (!Check(remoteFolder, sent, unsettled)) return false;
  if (unsettled) {
    m_unsettled.emplace_back(remoteFolder, sent);
    return true;
  }
  if (sizesKnownBefore || m_unsettled.empty()) return true;
  // This catalog was the first to list sizes: the folders read back before it could
  // not be judged then, and are now.
  auto earlier = std::move(m_unsettled);
  m_unsettled.clear();
  for (const auto& [folder, files] : earlier)
    if (!Check(folder, files, unsettled)) return false;
  return true;
}
