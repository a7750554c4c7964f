// Mirroring one planned package folder onto a directory of the instrument's drive,
// depth first, in the order of the plan (byte order of the names): every folder is
// made sure of on the drive ("mmem:cat?", then
// "mmem:mdir" when it is missing), every file is handed to the run's sender (FTP or
// "mmem:data" blocks, chosen once per run). The signal folders of modules the user
// did not tick are left out.
#include <cstdint>
#include <vector>

#include "instrument/answers.h"
#include "instrument/tcp_comm.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "upgrade/copy_verifier.h"
#include "upgrade/file_sender.h"
#include "upgrade/qvupgrade_dlg.h"
#include "upgrade/run_logging.h"
#include "upgrade/upgrade_text.h"

// The module whose signal folder `remotePath` is, by exact path; null for every other
// folder (the same names below /F0:/SYSTEM, or with another case, are ordinary).
static const bool* SignalFolderFlag(const CQVUpgradeDlg& dlg, const std::string& remotePath) {
  for (const QvModule& m : kQvModules)
    if (remotePath == m.signalFolder) return &(dlg.*m.flag);
  return nullptr;
}

// Whether `folder` holds a file of its own (not only folders).
static bool HoldsFiles(const upgrade::PackageEntry& folder) {
  for (const upgrade::PackageEntry& entry : folder.entries)
    if (!entry.isFolder) return true;
  return false;
}

bool CQVUpgradeDlg::TransferTree(const upgrade::PackageEntry& localFolder,
                                 std::string remoteFolder, bool madeNow) {
  platform::RunScope scope(m_pRun);
  std::vector<upgrade::SentFile> sent;  // this folder's files, checked at its end

  // A rerun that leaves unchanged files: the catalog of a folder that stood before the
  // run (found on the drive, never one selected in vain) tells which package files
  // may already be there, by name and size; only their bytes can tell whether they are.
  std::vector<std::string> stored;
  if (m_bOnlyChanged && !madeNow && HoldsFiles(localFolder)) {
    std::string catalog;
    if (!m_pTcp->ReadCatalog(remoteFolder + "/", catalog)) return false;
    stored = instrument::CatalogFileEntries(catalog);
  }

  for (const upgrade::PackageEntry& entry : localFolder.entries) {
    // The status box shows the name as this PC writes it; the instrument receives it
    // in the PC's ANSI code page (the plan made sure it has one).
    const std::string& name = entry.name;
    const std::string remotePath = remoteFolder + "/" + entry.remoteName;
    m_strTransferAt = platform::Utf8FromCodePage(remotePath);
    if (entry.isFolder) {
      // Nothing goes into a folder, and no catalog of it is trusted for the
      // read-back, before the drive has listed it: found there, or made and then
      // listed. A folder selected with "mmem:cdir" that does not exist leaves the
      // instrument in the folder it was in, whose catalog would then be read as this
      // folder's.
      // A catalog that cannot be read (its failure already shown) leaves the folder
      // to be made, as the instrument's folder check has always done; the catalog read
      // after "mmem:mdir" then tells whether it stands.
      std::string parent;
      const bool catalogRead = m_pTcp->ReadCatalog(remoteFolder + "/", parent);
      const bool made = !catalogRead || !instrument::CatalogListsFolder(parent, entry.remoteName);
      // A file of that name (in any case) leaves no room for the folder: said as
      // such, before anything is asked to go there.
      if (made && catalogRead &&
          instrument::FindInCatalog(instrument::CatalogFileEntries(parent), entry.remoteName)
                  .kind != instrument::CatalogListing::kMissing) {
        ShowMessage(upgrade::KindOnDriveMessage(platform::Utf8FromCodePage(remotePath), true),
                    platform::MB_ICONHAND);
        return false;
      }
      if (made && !MakeConfirmedFolder(remoteFolder, entry.remoteName)) return false;
      // An unticked module still gets its (empty) signal directory, made sure of
      // above; its signal files stay at home.
      if (const bool* ticked = SignalFolderFlag(*this, remotePath); ticked && !*ticked) continue;
      if (name != "FLEX") AppendStatus(upgrade::FolderBanner(name));
      if (!TransferTree(entry, remotePath, made)) return false;
      continue;
    }

    // Listed with the package's size, or by its name where the catalog gives no sizes:
    // only the bytes can tell whether it is the package's file. A file listed with
    // another size, or not at all, is written without a look.
    if (const instrument::CatalogListing listed = instrument::FindInCatalog(stored, entry.remoteName);
        (listed.kind == instrument::CatalogListing::kSized && listed.size == entry.size) ||
        listed.kind == instrument::CatalogListing::kNameOnly) {
      using Stored = CCopyVerifier::Stored;
      const Stored found =
          m_pVerifier->CompareStored(remotePath, {entry.remoteName, entry.size, entry.localPath});
      if (found == Stored::kFailed) return false;
      if (found == Stored::kEqual) {
        AppendStatus(upgrade::UnchangedLine(name));
        ++m_writes.unchanged;
        m_dBytesDone += static_cast<double>(entry.size);
        SetProgress(upgrade::ProgressPercent(m_dBytesDone, m_dBytesTotal));
        AddRunProgress(entry.size);
        continue;
      }
    }

    AppendStatus(upgrade::CopyingLine(name));
    upgrade::LoggedFile logged(*this, entry.localPath, m_strTransferAt, entry.size);
    // The plan measured every file before the first write, and the read-back expects
    // those sizes. A file that has changed since (a package still being unpacked or
    // copied beside the run) is not sent: the instrument would hold a file that is not
    // the one the checks passed, and the read-back would then blame the instrument.
    if (std::uint64_t sizeNow = 0;
        platform::FileSize(entry.localPath, sizeNow) && sizeNow != entry.size) {
      ShowMessage(upgrade::PackageRefusalMessage(
                      {entry.localPath, upgrade::ChangedFileReason(entry.size, sizeNow)}),
                  platform::MB_ICONHAND);
      return false;
    }
    m_writes.changed = true;  // from the first byte on, the drive is no longer as it was
    if (!m_pSender->SendFile(entry.localPath, remotePath)) return false;
    logged.Sent();
    ++m_writes.sent;
    sent.push_back({entry.remoteName, entry.size, entry.localPath});  // as the catalog will list it
    m_dBytesDone += static_cast<double>(entry.size);
    SetProgress(upgrade::ProgressPercent(m_dBytesDone, m_dBytesTotal));
    AddRunProgress(entry.size);
  }
  // The instrument's word that it holds what was sent, before the run goes on.
  return sent.empty() || m_pVerifier->CheckFolder(remoteFolder, sent);
}

bool CQVUpgradeDlg::MakeConfirmedFolder(const std::string& remoteFolder,
                                        const std::string& name) {
  if (!m_pTcp->MakeDirectory(remoteFolder, name.c_str())) return false;
  // The catalog's answer also comes only after the instrument has carried out the
  // "mmem:mdir" before it, so a file sent next (on another connection: a block, an
  // FTP STOR) never races the folder it goes into.
  std::string catalog;
  if (!m_pTcp->ReadCatalog(remoteFolder + "/", catalog)) return false;
  if (instrument::CatalogListsFolder(catalog, name)) {
    m_writes.changed = true;
    return true;
  }
  ShowMessage(upgrade::FolderNotMadeMessage(platform::Utf8FromCodePage(remoteFolder + "/" + name)),
              platform::MB_ICONHAND);
  return false;
}

bool CQVUpgradeDlg::SpaceNeedOfTree(CTCPComm& tcp, const upgrade::PackageEntry& localFolder,
                                    const std::string& remoteFolder, bool exists,
                                    std::uint64_t& need) const {
  // The same walk as TransferTree above, adding up the room instead of sending.
  std::string catalog;
  if (exists && !tcp.ReadCatalog(remoteFolder + "/", catalog)) return false;
  const std::vector<std::string> files =
      exists ? instrument::CatalogFileEntries(catalog) : std::vector<std::string>{};
  for (const upgrade::PackageEntry& entry : localFolder.entries) {
    const std::string remotePath = remoteFolder + "/" + entry.remoteName;
    if (entry.isFolder) {
      if (const bool* ticked = SignalFolderFlag(*this, remotePath); ticked && !*ticked) continue;
      const bool listed = exists && instrument::CatalogListsFolder(catalog, entry.remoteName);
      if (!SpaceNeedOfTree(tcp, entry, remotePath, listed, need)) return false;
      continue;
    }
    need += upgrade::SpaceNeed(entry.size, instrument::FindInCatalog(files, entry.remoteName));
  }
  return true;
}

bool CQVUpgradeDlg::UnchangedOfTree(CTCPComm& tcp, CCopyVerifier& verifier,
                                    const upgrade::PackageEntry& localFolder,
                                    const std::string& remoteFolder, bool exists,
                                    upgrade::CopyForecast& forecast) {
  // The same walk as TransferTree's rerun above: a folder the drive does not list
  // holds nothing yet, and its catalog is never read.
  if (!exists) return true;
  std::string catalog;
  if (!tcp.ReadCatalog(remoteFolder + "/", catalog)) return false;
  const std::vector<std::string> files = instrument::CatalogFileEntries(catalog);
  bool sendsFiles = false, holdsFiles = false;
  for (const upgrade::PackageEntry& entry : localFolder.entries) {
    const std::string remotePath = remoteFolder + "/" + entry.remoteName;
    if (entry.isFolder) {
      if (const bool* ticked = SignalFolderFlag(*this, remotePath); ticked && !*ticked) continue;
      const bool listed = instrument::CatalogListsFolder(catalog, entry.remoteName);
      if (!UnchangedOfTree(tcp, verifier, entry, remotePath, listed, forecast)) return false;
      continue;
    }
    holdsFiles = true;
    const instrument::CatalogListing listed = instrument::FindInCatalog(files, entry.remoteName);
    using Stored = CCopyVerifier::Stored;
    Stored found = Stored::kDiffers;
    if ((listed.kind == instrument::CatalogListing::kSized && listed.size == entry.size) ||
        listed.kind == instrument::CatalogListing::kNameOnly)
      found = verifier.CompareStored(remotePath, {entry.remoteName, entry.size, entry.localPath});
    if (found == Stored::kFailed) return false;
    if (found != Stored::kEqual) {
      sendsFiles = true;
      continue;
    }
    --forecast.files;
    forecast.bytes -= entry.size;
    ++forecast.unchanged;
    forecast.unchangedBytes += entry.size;
  }
  // A folder whose every file is in place sends nothing, and its catalog is not read
  // back after its files.
  if (holdsFiles && !sendsFiles) --forecast.readBackFolders;
  return true;
}

void CQVUpgradeDlg::ForecastTree(const upgrade::PackageEntry& localFolder,
                                 const std::string& remoteFolder,
                                 upgrade::CopyForecast& forecast) const {
  // The same walk as TransferTree above, counting instead of sending.
  bool receivesFiles = false;
  for (const upgrade::PackageEntry& entry : localFolder.entries) {
    const std::string remotePath = remoteFolder + "/" + entry.remoteName;
    if (entry.isFolder) {
      ++forecast.folders;
      if (const bool* ticked = SignalFolderFlag(*this, remotePath); ticked && !*ticked) continue;
      ForecastTree(entry, remotePath, forecast);
      continue;
    }
    ++forecast.files;
    forecast.bytes += entry.size;
    receivesFiles = true;
  }
  // A folder that received files is read back once after them.
  if (receivesFiles) ++forecast.readBackFolders;
}
