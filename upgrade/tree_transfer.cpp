// Mirroring one local package folder onto a directory of the instrument's drive,
// depth first: every folder is made sure of on the drive ("mmem:cat?", then
// "mmem:mdir" when it is missing), every file is handed to the run's sender (FTP or
// "mmem:data" blocks, chosen once per run). The signal folders of modules the user
// did not tick are left out.
#include <cstdint>
#include <vector>

#include "app/qvupgrade_dlg.h"
#include "instrument/tcp_comm.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "upgrade/copy_verifier.h"
#include "upgrade/file_sender.h"
#include "upgrade/run_logging.h"
#include "upgrade/upgrade_text.h"

// The module whose signal folder `remotePath` is, by exact path; null for every other
// folder (the same names below /F0:/SYSTEM, or with another case, are ordinary).
static const bool* SignalFolderFlag(const CQVUpgradeDlg& dlg, const std::string& remotePath) {
  for (const QvModule& m : kQvModules)
    if (remotePath == m.signalFolder) return &(dlg.*m.flag);
  return nullptr;
}

bool CQVUpgradeDlg::TransferTree(std::string localFolder, std::string remoteFolder) {
  platform::RunScope scope(m_pRun);
  std::vector<platform::DirEntry> entries;
  // A missing or unreadable folder counts as done.
  if (!platform::ListDirectory(localFolder, entries)) return true;
  std::vector<upgrade::SentFile> sent;  // this folder's files, checked at its end

  for (const platform::DirEntry& entry : entries) {
    const std::string& name = entry.name;
    if (name.empty() || name[0] == '.') continue;
    const std::string localPath = platform::JoinPath(localFolder, name);
    m_strTransferAt = remoteFolder + "/" + name;

    // Names travel between double quotes on CR LF-ended command lines and on the FTP
    // control line; a quote or a control character in one would cut the path short
    // and put the rest on the wire as commands of its own. Such a name stops the
    // transfer before any of it is sent.
    if (!upgrade::IsSafeName(name)) {
      ShowMessage("Can not copy \"" + upgrade::PrintableName(localPath) +
                      "\".\n\nIts name holds a double quote or a control character, "
                      "which cannot be sent to the QV.",
                  platform::MB_ICONHAND);
      return false;
    }

    const std::string remotePath = remoteFolder + "/" + name;
    if (entry.isDirectory) {
      if (!m_pTcp->SubdirectoryExists(remoteFolder + "/", name.c_str()) &&
          !m_pTcp->MakeDirectory(remoteFolder, name.c_str()))
        return false;
      // An unticked module still gets its (empty) signal directory, made sure of
      // above; its signal files stay at home.
      if (const bool* ticked = SignalFolderFlag(*this, remotePath); ticked && !*ticked) continue;
      if (name != "FLEX") AppendStatus(upgrade::FolderBanner(name));
      if (!TransferTree(localPath, remotePath)) return false;
      continue;
    }

    AppendStatus(upgrade::CopyingLine(name));
    upgrade::LoggedFile logged(*this, localPath, remotePath,
                               static_cast<std::uint64_t>(SizeToDouble(entry.sizeLow, entry.sizeHigh)));
    if (!m_pSender->SendFile(localPath, remotePath)) return false;
    logged.Sent();
    sent.push_back({name, (std::uint64_t{entry.sizeHigh} << 32) | entry.sizeLow});
    m_dBytesDone += SizeToDouble(entry.sizeLow, entry.sizeHigh);
    SetProgress(upgrade::ProgressPercent(m_dBytesDone, m_dBytesTotal));
  }
  // The instrument's word that it holds what was sent, before the run goes on.
  return sent.empty() || m_pVerifier->CheckFolder(remoteFolder, sent);
}
