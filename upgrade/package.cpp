// The local package: the folders Target and MainFrame beside the program, and the
// walk that counts their files and bytes before a folder is sent. Names beginning
// with "." are not part of the package, at any depth.
#include <vector>

#include "app/qvupgrade_dlg.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "upgrade/upgrade_text.h"

double SizeToDouble(std::uint32_t low, std::uint32_t high) {
  return static_cast<double>(high) * 4294967296.0 + static_cast<double>(low);
}

int CQVUpgradeDlg::CountPackageFiles(std::string folder) {
  m_dBytesDone = 0.0;
  m_dBytesTotal = 0.0;
  m_nFileCount = 0;
  ScanFolder(std::move(folder));
  return m_nFileCount;
}

void CQVUpgradeDlg::ScanFolder(std::string folder) {
  std::vector<platform::DirEntry> entries;
  if (!platform::ListDirectory(folder, entries)) return;  // missing folder: nothing to add
  for (const platform::DirEntry& entry : entries) {
    if (entry.name.empty() || entry.name[0] == '.') continue;
    if (entry.isDirectory) {
      ScanFolder(platform::JoinPath(folder, entry.name));
    } else {
      m_dBytesTotal += SizeToDouble(entry.sizeLow, entry.sizeHigh);
      ++m_nFileCount;
    }
  }
}

std::string CQVUpgradeDlg::PackageFolder() {
  if (m_strPackageFolder) return *m_strPackageFolder;
  std::string folder;
  GetProgramFolder(folder);
  return folder;
}

bool CQVUpgradeDlg::CheckPackage() {
  // Without a file in either folder a run would connect, copy nothing and ask for a
  // reboot as if the instrument had been upgraded. The engineer has most likely
  // started the program from somewhere else than the package: say where we looked.
  const std::string folder = PackageFolder();
  if (CountPackageFiles(platform::JoinPath(folder, "Target")) > 0 ||
      CountPackageFiles(platform::JoinPath(folder, "MainFrame")) > 0)
    return true;
  ShowMessage(upgrade::NoPackageMessage(folder), platform::MB_ICONHAND);
  return false;
}
