#include "upgrade/copy_verifier.h"

#include <algorithm>

#include "instrument/answers.h"
#include "instrument/tcp_comm.h"
#include "platform/code_page.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "runlog/run_log.h"
#include "upgrade/qvupgrade_dlg.h"

namespace {

// A pause between two catalog reads; on the user-interface thread the window is
// repainted between slices of it, as in every blocking wait of the run.
void Pause(int milliseconds) {
  const int slice = static_cast<int>(platform::kRepaintSlice.count());
  for (int left = milliseconds; left > 0; left -= slice) {
    platform::SleepMs(std::min(left, slice));
    platform::RepaintIfUiThread();
  }
}

}  // namespace

bool CCopyVerifier::CheckFolder(const std::string& remoteFolder,
                                const std::vector<upgrade::SentFile>& sent) {
  std::string catalog;
  upgrade::CopyCheck check;
  int waited = 0;
  for (int pause = kReadBackFirstPauseMs;; pause *= 2) {
    if (!m_tcp.ReadCatalog(remoteFolder + "/", catalog)) return false;
    check = upgrade::CheckCopies(catalog, sent);
    if (check.confirmed || !check.MayStillArrive() || waited >= kReadBackPatienceMs) break;
    pause = std::min(pause, kReadBackPatienceMs - waited);
    Pause(pause);
    waited += pause;
  }
  if (!check.confirmed) {
    ReportFailure(remoteFolder, check);
    return false;
  }
  if (check.byNameOnly) m_bByNameOnly = true;
  if (m_dlg.m_pLog) {
    // What was compared: the size, or the name alone where the catalog gives none.
    const std::vector<std::string> entries = instrument::CatalogFileEntries(catalog);
    for (const upgrade::SentFile& file : sent) {
      const bool nameOnly = instrument::FindInCatalog(entries, file.name).kind ==
                            instrument::CatalogListing::kNameOnly;
      m_dlg.m_pLog->Verified(platform::Utf8FromCodePage(remoteFolder + "/" + file.name),
                             {true, nameOnly ? "listed by name, no size given"
                                             : runlog::GroupedDigits(file.size) + " bytes"});
    }
  }
  return true;
}

void CCopyVerifier::ReportFailure(const std::string& remoteFolder,
                                  const upgrade::CopyCheck& check) {
  // Names on the instrument are bytes of the PC's ANSI code page; the engineer reads
  // them as this PC writes them.
  const std::string path = platform::Utf8FromCodePage(remoteFolder + "/" + check.name);
  m_dlg.m_strTransferAt = path;  // where the failed run stopped: the file that differs
  if (m_dlg.m_pLog) {
    const std::string found =
        check.listing.kind == instrument::CatalogListing::kSized
            ? runlog::GroupedDigits(check.listing.size) + " bytes"
            : check.listing.kind == instrument::CatalogListing::kMissing
                  ? std::string("none")
                  : platform::Utf8FromCodePage(upgrade::FoundText(check.listing));
    m_dlg.m_pLog->Verified(path, {false, "sent " + runlog::GroupedDigits(check.sent) +
                                             " bytes, found " + found});
  }
  m_dlg.ShowMessage(platform::Utf8FromCodePage(upgrade::CopyCheckMessage(
                        remoteFolder + "/" + check.name, check)),
                    platform::MB_ICONHAND);
}
