// The upgrade tool's main dialog as a toolkit-free class: the state of an upgrade run
// and every operation of the Copy command. Its controls, message boxes, beeps and the
// wait cursor are reached through upgrade::DialogView and platform::UiHost, so the
// same class runs behind the Qt dialog, the terminal front end and the tests.
//
// The status/progress plumbing and the dialog's life (OnInitDialog, OnQuit,
// destructor) are defined in qvupgrade_dlg.cpp; the Copy command, the checks, the
// package walk, the tree transfer and the upgrade sequence in the other files of
// upgrade/. The front ends in app/ show it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ftp/ftp_comm.h"
#include "instrument/tcp_comm.h"
#include "platform/os_version.h"
#include "platform/run_context.h"
#include "upgrade/copy_forecast.h"
#include "upgrade/dialog_view.h"
#include "upgrade/modules.h"
#include "upgrade/package_plan.h"
#include "upgrade/run.h"
#include "upgrade/run_report.h"
#include "upgrade/transfer_method.h"
#include "upgrade/upgrade_text.h"

class CFileSender;
class CCopyVerifier;
namespace runlog {
class RunLog;
class WireTrace;
}  // namespace runlog


inline constexpr const char* kDialogCaption = "QV450 Upgrade";

class CQVUpgradeDlg : public upgrade::RunReport {
 public:
  explicit CQVUpgradeDlg(upgrade::DialogView& view);
  virtual ~CQVUpgradeDlg();
  CQVUpgradeDlg(const CQVUpgradeDlg&) = delete;
  CQVUpgradeDlg& operator=(const CQVUpgradeDlg&) = delete;

  // What this dialog's runs use besides their channels: the UI host of their boxes
  // (workers' boxes included), the socket wait bounds and the count of their
  // workers. Front ends and tests set them here; unset settings
  // fall back to the process defaults. Every operation below works for this run, so
  // several dialogs can run in one process, each on a thread of its own.
  platform::RunContext& Run() { return *m_pRun; }
  const std::shared_ptr<platform::RunContext>& RunShared() const { return m_pRun; }

  // How this dialog's runs send their files: the front end's choice (the terminal
  // front end's --transfer option). Unset, each run goes by the PC's Windows version,
  // read with the version reader (platform::GetVersionEx unless a test gives another).
  void SetTransferMethod(upgrade::TransferMethod method) { m_transferMethod = method; }
  // The PC's data port of the FTP path: 20, the instrument's, unless the front end
  // chose another (the terminal front end's --ftp-data-port; ftp::kAnyDataPort lets
  // the system choose a free one for each transfer). A front end that sets it lets
  // the engineer choose: a server's refusal of a low port then says how.
  void SetFtpDataPort(unsigned port) {
    m_ftpDataPort = port;
    m_bFtpDataPortChosen = true;
  }
  void SetOsVersionReader(upgrade::OsVersionReader readVersion) {
    m_readOsVersion = std::move(readVersion);
  }

  // What this dialog's runs check after writing (the terminal front end's --verify
  // option); content by default.
  void SetVerifyMode(upgrade::VerifyMode mode) { m_verifyMode = mode; }
  // The weakest check a file of the last run had; nothing when it wrote no file.
  std::optional<upgrade::CheckLevel> VerifiedLevel() const { return m_verified; }
  // Whether this dialog's runs leave a file that the drive already holds byte for byte
  // (the terminal front end's --only-changed): a file its folder's catalog lists with
  // the package's size is read back first and written only when its bytes differ.
  // Off by default: every file is written.
  void SetOnlyChanged(bool onlyChanged) { m_bOnlyChanged = onlyChanged; }
  // What the last run wrote.
  const upgrade::RunWrites& Writes() const { return m_writes; }

  // Dialog life.
  bool OnInitDialog();
  void OnQuit();

  // Reporting to the user.
  void ClearStatus();
  void AppendStatus(std::string line);
  // Puts a log that stopped being writable into the status box, once (see FileSink).
  void ShowLogFailure();
  int ShowMessage(const std::string& text, unsigned flags) override;
  void StoppedAt(const std::string& remotePath) override { m_strTransferAt = remotePath; }
  runlog::RunLog* Log() const override { return m_pLog.get(); }
  void ResetProgress();
  void SetProgress(int percent);

  // The Copy button: the Copy command and its pre-flight checks, then the run's
  // outcome on record.
  void OnCopy();
  // The Copy command, or with `checkOnly` its checks alone, exactly as the Copy runs
  // them (address, the instrument's lock, the package plan, identity, version, flash
  // size, free space), stopping where the upgrade would begin: only queries reach the
  // instrument; m_forecast then holds what the Copy would send (with --only-changed,
  // less the files the drive already holds, read back to tell). True when the
  // command completed (a check: the instrument is ready). The caller puts the
  // outcome on record (see upgrade::Run).
  bool CopyCommand(bool checkOnly);
  // Whether the last Copy got past its checks into the upgrade sequence (something
  // may have been written to the instrument), and where it stopped otherwise.
  bool UpgradeBegan() const { return m_bUpgradeBegan; }
  upgrade::RunStep StoppedAt() const { return m_step; }
  // Whether the last Copy that did not complete was ended by the program's request to
  // stop, as its last status line said.
  bool StoppedByInterrupt() const { return m_bStoppedByInterrupt; }
  bool ReadAddress();
  bool CheckIdentity();
  bool CheckCapacity();
  int QueryVersion();
  std::uint32_t QueryFlash();
  // Whether the package fits on the drive, after the capacity check has read its free
  // bytes: what the Copy would write (the ticked modules' files), less the files of
  // the same names it writes over, must fit into them. The catalogs of the package's
  // folders that exist on the drive are read (on a command connection of its own) only
  // when the files alone do not fit. False after a box.
  bool CheckSpace();
  // Adds to `need` the room the files of `localFolder` take at `remoteFolder`, and
  // walks its subfolders. `exists`: the drive lists the folder, so its catalog tells
  // which files are replaced; the catalog of a folder that is not listed is never
  // read (the instrument would answer with the folder selected before). False when a
  // catalog could not be read (already reported).
  bool SpaceNeedOfTree(CTCPComm& tcp, const upgrade::PackageEntry& localFolder,
                       const std::string& remoteFolder, bool exists, std::uint64_t& need) const;
  // Takes from `forecast` the files of `localFolder` (and its subfolders) that the
  // drive holds byte for byte at `remoteFolder`; `exists` as above. False after a box.
  bool UnchangedOfTree(CTCPComm& tcp, CCopyVerifier& verifier,
                       const upgrade::PackageEntry& localFolder, const std::string& remoteFolder,
                       bool exists, upgrade::CopyForecast& forecast);

  // The local package.
  // The folder that holds Target and MainFrame: m_strPackageFolder, or the program's.
  std::string PackageFolder();
  // Plans the package for the run's transfer method before anything is sent (a refused
  // package is shown in a box), and makes sure that Target or MainFrame holds at
  // least one file (otherwise says which folder was looked in). With no folder given
  // and none beside the program, asks the view for the package folder first. True
  // when the run may go on.
  bool CheckPackage();
  bool PackageHasFiles() const;
  // Walks Target and MainFrame into m_plan for the transfer method; false after the
  // box of a refused package.
  bool PlanPackage(upgrade::TransferMethod method);
  // Sets the walk's counters from a planned package folder: its files and bytes, none
  // sent yet. Returns the count of files.
  int CountPackageFiles(const upgrade::PackageTree& tree);
  // What the Copy would send from `plan` for the ticked modules (the flags below), and
  // its time on the plan's path.
  upgrade::CopyForecast ForecastCopy(const upgrade::PackagePlan& plan) const;
  // Takes from `forecast` the files that the drive already holds byte for byte, as a
  // rerun with --only-changed would find them: the catalogs of the package's folders
  // that the drive lists, and every file listed with the package's size read back
  // ("mmem:data?" on a command connection of its own: queries only). False after a
  // box (a query failed).
  bool ForecastUnchanged(upgrade::CopyForecast& forecast);
  // Counts into `forecast` the folders and files TransferTree would make and send for
  // `localFolder` mirrored to `remoteFolder`.
  void ForecastTree(const upgrade::PackageEntry& localFolder, const std::string& remoteFolder,
                    upgrade::CopyForecast& forecast) const;

  // Mirroring a planned package folder onto the instrument. Every file goes through
  // m_pSender, and every folder is read back through m_pVerifier; the run sets both
  // up once its channels stand.
  // `madeNow`: the run has just made the folder, so it holds nothing yet.
  bool TransferTree(const upgrade::PackageEntry& localFolder, std::string remoteFolder,
                    bool madeNow = false);
  // Makes the folder `name` below `remoteFolder` ("mmem:mdir") and confirms it: the
  // parent's catalog, read after the command, must list it. The command has no
  // answer, and an instrument that cannot carry it out says nothing, so only the
  // catalog tells whether the folder is there. False after a box: the folder was not
  // made (named by its instrument path), or an exchange failed.
  // See docs/decisions/0028-folder-confirmation.md.
  bool MakeConfirmedFolder(const std::string& remoteFolder, const std::string& name);

  // The upgrade sequence.
  bool RunUpgrade();
  int GetProgramFolder(std::string& folder);

  // The run log every Copy writes into (its instrument, package, status lines, boxes,
  // files and outcome); none when null. Set by the front end.
  void SetLog(std::shared_ptr<runlog::RunLog> log) { m_pLog = std::move(log); }
  // The log as the channels' wire trace, when the log keeps one; otherwise null.
  std::shared_ptr<runlog::WireTrace> WireTraceOfRun() const;
  // Puts the ticked modules / a package folder's count (after CountPackageFiles) on
  // record.
  void LogModules();
  void LogPackage(const std::string& folder);

  // The folder that holds Target and MainFrame when it is not the program's own
  // (the terminal front end's --package option). Unset: beside the executable.
  void SetPackageFolder(std::optional<std::string> folder) {
    m_strPackageFolder = std::move(folder);
  }

  // The instrument's address. A Copy or a check reads it from the view first
  // (ReadAddress); the parts of a run called on their own use the one set here.
  void SetAddress(std::string address) { m_strIP = std::move(address); }
  const std::string& Address() const { return m_strIP; }

  // The run's channels as the last run left them (null when closed): a completed run
  // closes both, a failed one keeps them for Quit or the dialog's end.
  CTCPComm* CommandChannel() const { return m_pTcp.get(); }
  CFtpComm* FtpChannel() const { return m_pFtp.get(); }
  // Hands the dialog channels (and the sender and read-back over them) as an upgrade
  // sequence leaves them once they stand: for tests and benchmarks of the tree
  // transfer and of the dialog's end, which then run without the whole sequence.
  void AdoptChannels(std::unique_ptr<CTCPComm> tcp, std::unique_ptr<CFtpComm> ftp = nullptr);
  void AdoptChannels(std::unique_ptr<CTCPComm> tcp, std::unique_ptr<CFtpComm> ftp,
                     std::unique_ptr<CFileSender> sender, std::unique_ptr<CCopyVerifier> verifier);

  // The instrument path where a failed transfer stopped (see m_strTransferAt).
  const std::string& TransferAt() const { return m_strTransferAt; }
  // The operating-system version record the last run read to decide its method.
  const platform::OsVersionInfo& OsVersionInfo() const { return m_osVersionInfo; }
  // What the last check found the Copy would send; empty after a refusal.
  const std::optional<upgrade::CopyForecast>& Forecast() const { return m_forecast; }

  // State of an upgrade run.
  int m_nFileCount = 0;
  // The whole run's bytes (its ticked modules') and those sent or found unchanged so
  // far: the run's progress, where m_dBytesDone/m_dBytesTotal are the folder's.
  double m_dRunBytesDone = 0.0;
  double m_dRunBytesTotal = 0.0;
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

 protected:
  upgrade::DialogView& m_view;

 private:
  // The run log (see SetLog); null: none.
  std::shared_ptr<runlog::RunLog> m_pLog;
  // The instrument's address (see SetAddress).
  std::string m_strIP;
  // The instrument path of the entry the tree transfer is at (a folder being made
  // sure of, or a file being sent): where a failed transfer stopped.
  std::string m_strTransferAt;
  // The folder that holds Target and MainFrame; unset: the program's.
  std::optional<std::string> m_strPackageFolder;
  // The run's channels. A channel is replaced or closed only by the run that owns it:
  // RunUpgrade opens them, a completed run and Quit close them, and the dialog's end
  // closes whatever a failed run left open.
  std::unique_ptr<CFtpComm> m_pFtp;
  std::unique_ptr<CTCPComm> m_pTcp;
  // The operating-system version record, filled when a run decides its transfer
  // method.
  platform::OsVersionInfo m_osVersionInfo{};
  // What the last check found the Copy would send; empty after a refusal.
  std::optional<upgrade::CopyForecast> m_forecast;
  // The package as this Copy's checks planned it, with the run's transfer method,
  // taken by the upgrade sequence; a plan serves one run only (the package may change
  // between two).
  std::optional<upgrade::PackagePlan> m_plan;
  // How this run's files travel (its transfer method's sender). It uses the channels above, so it is
  // dropped before either of them is.
  std::unique_ptr<CFileSender> m_pSender;
  // The read-back of this run's folders, on the command channel.
  std::unique_ptr<CCopyVerifier> m_pVerifier;

  // The transfer method of a run: the one set on the dialog, else the one the PC's
  // version gives. Fills m_osVersionInfo either way (a failed query leaves the record
  // cleared: major version 0, FTP).
  upgrade::TransferMethod DecideTransferMethod();
  // Marks the step the Copy command is at (see StoppedAt); true.
  bool At(upgrade::RunStep step) {
    m_step = step;
    return true;
  }
  upgrade::RunStep m_step = upgrade::RunStep::kNone;
  // Adds a file's bytes to the run's progress (sent, or found unchanged).
  void AddRunProgress(std::uint64_t bytes);
  // Reads the module check boxes into the members kQvModules names.
  void ReadTickedModules();
  bool m_bUpgradeBegan = false;
  bool m_bStoppedByInterrupt = false;
  upgrade::VerifyMode m_verifyMode = upgrade::VerifyMode::kContent;
  std::optional<upgrade::CheckLevel> m_verified;
  bool m_bOnlyChanged = false;
  upgrade::RunWrites m_writes;
  // Closes the FTP client (it says goodbye first) / the command channel, if open.
  void CloseFtp();
  void CloseTcp();
  // The settings applied to a channel this run makes: its trace, its wait bounds.
  void PrepareChannel(CTCPComm& channel) const;
  void PrepareChannel(CFtpComm& channel) const;

  std::shared_ptr<platform::RunContext> m_pRun = platform::RunContext::Create();
  // The round trips of this Copy's queries (its checks' first), for the estimate.
  std::shared_ptr<QueryRoundTrips> m_pRoundTrips = std::make_shared<QueryRoundTrips>();
  std::optional<upgrade::TransferMethod> m_transferMethod;
  unsigned m_ftpDataPort = kFtpDataPort;
  bool m_bFtpDataPortChosen = false;
  upgrade::OsVersionReader m_readOsVersion = platform::GetVersionEx;
};

// The seven signal modules of upgrade::kModules as the dialog holds them: each with
// its check box and the member that holds its tick during a run.
struct QvModule {
  const char* name;
  int control;
  const char* signalFolder;
  bool CQVUpgradeDlg::*flag;
};
inline constexpr QvModule kQvModules[] = {
    {upgrade::kModules[0].name, upgrade::IDC_KMR5, upgrade::kModules[0].signalFolder, &CQVUpgradeDlg::m_bKMR5},
    {upgrade::kModules[1].name, upgrade::IDC_KNR5, upgrade::kModules[1].signalFolder, &CQVUpgradeDlg::m_bKNR5},
    {upgrade::kModules[2].name, upgrade::IDC_KNXR5, upgrade::kModules[2].signalFolder, &CQVUpgradeDlg::m_bKNXR5},
    {upgrade::kModules[3].name, upgrade::IDC_LR5, upgrade::kModules[3].signalFolder, &CQVUpgradeDlg::m_bLR5},
    {upgrade::kModules[4].name, upgrade::IDC_PNR5, upgrade::kModules[4].signalFolder, &CQVUpgradeDlg::m_bPNR5},
    {upgrade::kModules[5].name, upgrade::IDC_PNXR5, upgrade::kModules[5].signalFolder, &CQVUpgradeDlg::m_bPNXR5},
    {upgrade::kModules[6].name, upgrade::IDC_PQ8R5, upgrade::kModules[6].signalFolder, &CQVUpgradeDlg::m_bPQ8R5},
};
