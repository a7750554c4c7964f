// The local package: the folders Target and MainFrame beside the program, planned in
// one walk before anything is written to the instrument (see package_plan.h).
#include "platform/files.h"
#include "platform/program_folder.h"
#include "platform/ui.h"
#include "upgrade/qvupgrade_dlg.h"
#include "upgrade/upgrade_text.h"

upgrade::TransferMethod CQVUpgradeDlg::DecideTransferMethod() {
  const upgrade::TransferMethod system =
      upgrade::SystemTransferMethod(m_osVersionInfo, m_readOsVersion);
  return m_transferMethod ? *m_transferMethod : system;
}

int CQVUpgradeDlg::CountPackageFiles(const upgrade::PackageTree& tree) {
  m_dBytesDone = 0.0;
  m_dBytesTotal = tree.bytes;
  m_nFileCount = tree.fileCount;
  return m_nFileCount;
}

int CQVUpgradeDlg::GetProgramFolder(std::string& folder) {
  std::string path = platform::ExecutablePath();
  if (path.empty()) return 0;
  folder = platform::FolderOf(path);
  return static_cast<int>(path.size());
}

// The folder given, else the program's own folder when the program stands in a folder
// of its own (an unpacked release, a build folder); "" for a program installed in a
// system folder such as /usr/bin: nobody puts a package there.
std::string CQVUpgradeDlg::PackageFolder() {
  if (m_strPackageFolder) return *m_strPackageFolder;
  return platform::OwnProgramFolder();
}

bool CQVUpgradeDlg::PlanPackage(upgrade::TransferMethod method) {
  if (PackageFolder().empty()) {
    m_plan.reset();
    ShowMessage(upgrade::NoPackageGivenMessage(), platform::MB_ICONHAND);
    return false;
  }
  m_plan.emplace();
  upgrade::PackageRefusal refusal;
  if (upgrade::PlanPackage(PackageFolder(), method, *m_plan, refusal)) return true;
  m_plan.reset();
  ShowMessage(upgrade::PackageRefusalMessage(refusal), platform::MB_ICONHAND);
  return false;
}

bool CQVUpgradeDlg::PackageHasFiles() const {
  return m_plan && (m_plan->target.fileCount > 0 || m_plan->mainFrame.fileCount > 0);
}

bool CQVUpgradeDlg::CheckPackage() {
  const upgrade::TransferMethod method = DecideTransferMethod();
  // An installed program has no package place of its own: nothing is planned until a
  // folder is given or chosen.
  const bool placed = !PackageFolder().empty();
  if (placed && !PlanPackage(method)) return false;
  // Without a file in either folder a run would connect, copy nothing and ask for a
  // reboot as if the instrument had been upgraded.
  if (placed && PackageHasFiles()) return true;
  // Nothing given and nothing beside the program (an installed program lives in a
  // system folder): the engineer is asked where the package is, until a folder that
  // holds one is chosen or the chooser is cancelled.
  if (!m_strPackageFolder && (!placed || !upgrade::HoldsPackageFolders(PackageFolder()))) {
    while (std::optional<std::string> chosen = m_view.ChoosePackageFolder()) {
      if (!upgrade::HoldsPackageFolders(*chosen)) {
        ShowMessage(upgrade::NotAPackageMessage(*chosen), platform::MB_ICONHAND);
        continue;
      }
      m_strPackageFolder = *chosen;
      if (!PlanPackage(method)) return false;
      if (!PackageHasFiles()) break;
      m_view.RememberPackageFolder(*chosen);
      return true;
    }
  }
  // The engineer has most likely started the program from somewhere else than the
  // package: say where we looked, and whether the package's folders are there at all;
  // an installed program looked nowhere and says how to name the package.
  m_plan.reset();
  const std::string folder = PackageFolder();
  ShowMessage(folder.empty() ? upgrade::NoPackageGivenMessage()
              : upgrade::HoldsPackageFolders(folder) ? upgrade::NoPackageMessage(folder)
                                                      : upgrade::NoPackageFoldersMessage(folder),
              platform::MB_ICONHAND);
  return false;
}
