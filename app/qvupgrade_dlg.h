// The upgrade tool's main dialog as a toolkit-free class: the state of an upgrade run
// and every operation of the Copy command. Its controls, message boxes, beeps and the
// wait cursor are reached through platform::DialogView and platform::UiHost, so the
// same class runs behind the Qt dialog, the terminal front end and the tests.
//
// The status/progress plumbing and the dialog's life (OnInitDialog, OnQuit,
// destructor) are defined in app/qvupgrade_dlg.cpp; the Copy command, the checks, the
// package walk, the tree transfer and the upgrade sequence in upgrade/.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/dialog_view.h"
#include "platform/os_version.h"

class CTCPComm;
class CFtpComm;
class CFileSender;
class CCopyVerifier;
namespace runlog {
class RunLog;
class WireTrace;
}  // namespace runlog

// The operating-system version record, filled at the start of every upgrade run.
extern platform::OsVersionInfo g_osVersionInfo;

// A file size given as its 32-bit halves, as a double.
double SizeToDouble(std::uint32_t low, std::uint32_t high);

inline constexpr const char* kDialogCaption = "QV450 Upgrade";

class CQVUpgradeDlg {
 public:
  explicit CQVUpgradeDlg(platform::DialogView& view);
  virtual ~CQVUpgradeDlg();
  CQVUpgradeDlg(const CQVUpgradeDlg&) = delete;
  CQVUpgradeDlg& operator=(const CQVUpgradeDlg&) = delete;

  // Dialog life.
  bool OnInitDialog();
  void OnQuit();

  // Reporting to the user.
  void ClearStatus();
  void AppendStatus(std::string line);
  int ShowMessage(const std::string& text, unsigned flags);
  void ResetProgress();
  void SetProgress(int percent);

  // The Copy command and its pre-flight checks.
  void OnCopy();
  bool ReadAddress();
  bool CheckIdentity();
  bool CheckCapacity();
  int QueryVersion();
  std::uint32_t QueryFlash();

  // The local package.
  // The folder that holds Target and MainFrame: m_strPackageFolder, or the program's.
  std::string PackageFolder();
  // True when Target or MainFrame holds at least one file; otherwise says which
  // folder was looked in and returns false.
  bool CheckPackage();
  int CountPackageFiles(std::string folder);
  void ScanFolder(std::string folder);

  // Mirroring a package folder onto the instrument. Every file goes through
  // m_pSender, and every folder is read back through m_pVerifier; the run sets both
  // up once its channels stand.
  bool TransferTree(std::string localFolder, std::string remoteFolder);

  // The upgrade sequence.
  bool RunUpgrade();
  int GetProgramFolder(std::string& folder);

  // The run log every Copy writes into (its instrument, package, status lines, boxes,
  // files and outcome); none when null. Set by the front end.
  std::shared_ptr<runlog::RunLog> m_pLog;
  // The log as the channels' wire trace, when the log keeps one; otherwise null.
  std::shared_ptr<runlog::WireTrace> WireTraceOfRun() const;
  // Puts the ticked modules / a package folder's count (after CountPackageFiles) on
  // record.
  void LogModules();
  void LogPackage(const std::string& folder);

  // The folder that holds Target and MainFrame when it is not the program's own
  // (the terminal front end's --package option). Unset: beside the executable.
  std::optional<std::string> m_strPackageFolder;

  // State of an upgrade run.
  int m_nFileCount = 0;
  bool m_bKMR5 = false;
  bool m_bKNR5 = false;
  bool m_bKNXR5 = false;
  bool m_bLR5 = false;
  bool m_bPNR5 = false;
  bool m_bPNXR5 = false;
  bool m_bPQ8R5 = false;
  std::int32_t m_nFreeBytes = 0;  // compared as unsigned
  std::int32_t m_nUsedBytes = 0;
  double m_dBytesDone = 0.0;
  double m_dBytesTotal = 0.0;
  CFtpComm* m_pFtp = nullptr;  // owned
  CTCPComm* m_pTcp = nullptr;  // owned
  // How this run's files travel (block or FTP). It uses the channels above, so it is
  // dropped before either of them is.
  std::unique_ptr<CFileSender> m_pSender;
  // The read-back of this run's folders, on the command channel.
  std::unique_ptr<CCopyVerifier> m_pVerifier;
  std::string m_strIP;
  // The instrument path of the entry the tree transfer is at (a folder being made
  // sure of, or a file being sent): where a failed transfer stopped.
  std::string m_strTransferAt;

 protected:
  platform::DialogView& m_view;
};
