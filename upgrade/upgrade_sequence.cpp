// One upgrade run, after every pre-flight check has passed: record the module
// selection, choose how files travel, open the channels, send Target to the drive's
// root and MainFrame to /F0:/SYSTEM, close the channels, ask for a reboot and close
// the dialog. A failure leaves the channel objects as they are; the next run, Quit
// or the end of the dialog closes them.
#include <optional>
#include <utility>
#include <vector>

#include "ftp/ftp_comm.h"
#include "instrument/answers.h"
#include "instrument/tcp_comm.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "runlog/run_log.h"
#include "upgrade/copy_verifier.h"
#include "upgrade/failure_report.h"
#include "upgrade/file_sender.h"
#include "upgrade/qvupgrade_dlg.h"
#include "upgrade/upgrade_text.h"

namespace {

constexpr const char* kDrive = upgrade::kTargetDestination;

// The package folders in the order a run sends them, each with the instrument folder
// it is mirrored to and the status line that announces it.
struct MirroredFolder {
  const upgrade::PackageTree& tree;
  std::string remote;
  const char* statusLine;
};
std::vector<MirroredFolder> MirroredFolders(const upgrade::PackagePlan& plan) {
  return {{plan.target, upgrade::kTargetDestination, upgrade::kTargetLine},
          {plan.mainFrame, upgrade::kMainFrameDestination, upgrade::kMainFrameLine}};
}

}  // namespace

void CQVUpgradeDlg::ReadTickedModules() {
  for (const QvModule& m : kQvModules) this->*m.flag = m_view.IsChecked(m.control);
}

upgrade::CopyForecast CQVUpgradeDlg::ForecastCopy(const upgrade::PackagePlan& plan) const {
  upgrade::CopyForecast forecast;
  forecast.method = plan.method;
  for (const MirroredFolder& p : MirroredFolders(plan)) {
    if (p.tree.fileCount <= 0) continue;  // a run skips it too
    ForecastTree(p.tree.root, p.remote, forecast);
  }
  forecast.contentReadBack = m_verifyMode == upgrade::VerifyMode::kContent;
  // The round trip of this run's network, as the checks' own queries met it.
  forecast.roundTripMs = upgrade::EstimateRoundTripMs(*m_pRoundTrips);
  forecast.seconds = upgrade::EstimateCopySeconds(forecast);
  return forecast;
}

// Calls `visit(tree, remote, exists)` for each package folder a run sends, in the
// run's order, with whether the drive lists its instrument folder: the drive's root
// is always there, SYSTEM must be listed in it. False when a catalog could not be
// read (already reported) or `visit` said to stop.
template <class Visit>
static bool ForEachFolderOnDrive(const upgrade::PackagePlan& plan, CTCPComm& tcp, Visit&& visit) {
  for (const MirroredFolder& p : MirroredFolders(plan)) {
    if (p.tree.fileCount <= 0) continue;  // a run skips it too
    bool exists = p.remote == kDrive;
    if (!exists) {
      const std::size_t slash = p.remote.rfind('/');
      std::string catalog;
      if (!tcp.ReadCatalog(p.remote.substr(0, slash) + "/", catalog)) return false;
      exists = instrument::CatalogListsFolder(catalog, p.remote.substr(slash + 1));
    }
    if (!visit(p.tree, p.remote, exists)) return false;
  }
  return true;
}

bool CQVUpgradeDlg::CheckSpace() {
  platform::RunScope scope(m_pRun);
  if (!m_plan) return true;  // nothing planned, nothing to weigh
  ReadTickedModules();
  const std::uint64_t bytes = ForecastCopy(*m_plan).bytes;
  // A package that fits as it is needs no catalog: the common case costs no query.
  if (upgrade::FitsOnDrive(bytes, m_nFreeBytes)) return true;
  CTCPComm tcp;
  PrepareChannel(tcp);
  if (!upgrade::ConnectUnderWaitCursor(tcp, m_strIP)) return false;
  std::uint64_t need = 0;
  if (!ForEachFolderOnDrive(*m_plan, tcp, [&](const upgrade::PackageTree& tree,
                                              const std::string& remote, bool exists) {
        return SpaceNeedOfTree(tcp, tree.root, remote, exists, need);
      }))
    return false;
  if (m_pLog)
    m_pLog->Note("room: " + runlog::GroupedDigits(bytes) + " bytes to send, " +
                 runlog::GroupedDigits(need) + " after the files they replace, " +
                 runlog::GroupedDigits(static_cast<std::uint32_t>(m_nFreeBytes)) + " free");
  if (upgrade::FitsOnDrive(need, m_nFreeBytes)) return true;
  platform::AppMessageBox(upgrade::NoSpaceForPackageMessage(need, m_nFreeBytes), platform::MB_OK);
  return false;
}

bool CQVUpgradeDlg::ForecastUnchanged(upgrade::CopyForecast& forecast) {
  platform::RunScope scope(m_pRun);
  if (!m_plan || m_verifyMode != upgrade::VerifyMode::kContent) return true;  // nothing read back
  CTCPComm tcp;
  PrepareChannel(tcp);
  if (!upgrade::ConnectUnderWaitCursor(tcp, m_strIP)) return false;
  // The copy's own comparison, on the command port whatever the path: a check logs in
  // nowhere and asks only queries.
  CCopyVerifier verifier(*this, tcp, MakeBlockContentReader(tcp));
  if (!ForEachFolderOnDrive(*m_plan, tcp, [&](const upgrade::PackageTree& tree,
                                              const std::string& remote, bool exists) {
        return UnchangedOfTree(tcp, verifier, tree.root, remote, exists, forecast);
      }))
    return false;
  tcp.Disconnect();
  forecast.seconds = upgrade::EstimateCopySeconds(forecast);
  return true;
}

void CQVUpgradeDlg::AddRunProgress(std::uint64_t bytes) {
  m_dRunBytesDone += static_cast<double>(bytes);
  m_view.RunProgress(upgrade::ProgressPercent(m_dRunBytesDone, m_dRunBytesTotal));
}

bool CQVUpgradeDlg::RunUpgrade() {
  platform::RunScope scope(m_pRun);  // also when called on its own, outside OnCopy
  // The warning "DO NOT TURN OFF THE POWER..." is up only while a run works.
  auto showWarning = [this](bool visible) { m_view.ShowControl(upgrade::IDC_WARNING, visible); };
  ClearStatus();
  ResetProgress();
  showWarning(true);
  AppendStatus(upgrade::ConnectingLine(m_strIP));

  ReadTickedModules();
  LogModules();
  m_dRunBytesDone = 0.0;
  m_dRunBytesTotal = 0.0;
  m_view.RunProgress(0);

  // Both use the channels that are replaced below.
  m_pSender.reset();
  m_pVerifier.reset();
  m_verified.reset();
  m_writes = {};

  // The package as the checks planned it, for the transfer method they decided;
  // decided and planned here when the sequence runs on its own, still before the
  // first connection, so that a package that cannot be sent whole stops the run
  // before anything is written.
  std::optional<upgrade::PackagePlan> plan = std::move(m_plan);
  m_plan.reset();
  if (!plan) {
    if (!PlanPackage(DecideTransferMethod())) {
      showWarning(false);
      return false;
    }
    plan = std::move(m_plan);
    m_plan.reset();
  }
  const upgrade::TransferMethod method = plan->method;
  // The run's progress counts the bytes of the ticked modules, the whole run's.
  m_dRunBytesTotal = static_cast<double>(ForecastCopy(*plan).bytes);
  const bool ftp = method == upgrade::TransferMethod::kFtp;

  if (ftp) {
    CloseFtp();
    m_pFtp = std::make_unique<CFtpComm>();
    PrepareChannel(*m_pFtp);
    if (!upgrade::ConnectUnderWaitCursor(*m_pFtp, m_strIP)) {
      showWarning(false);
      return false;
    }
    if (!m_pFtp->SetBinaryType()) {
      ShowMessage("FTP Error: Type Set I", platform::MB_OK);
      showWarning(false);
      return false;
    }
  }

  CloseTcp();
  m_pTcp = std::make_unique<CTCPComm>();
  PrepareChannel(*m_pTcp);
  if (!upgrade::ConnectUnderWaitCursor(*m_pTcp, m_strIP)) {
    showWarning(false);
    return false;
  }
  if (ftp && !m_pFtp->ChangeDirectory(kDrive)) {
    showWarning(false);
    return false;
  }

  // The method decided above holds for every file of the run.
  m_pSender = MakeFileSender(method, *m_pTcp, m_pFtp.get(), m_strIP);
  // Content is read back on the run's own path: RETR on the FTP path, "mmem:data?"
  // on the command port for blocks.
  std::unique_ptr<CContentReader> content;
  if (m_verifyMode == upgrade::VerifyMode::kContent)
    content = ftp ? MakeFtpContentReader(*m_pFtp) : MakeBlockContentReader(*m_pTcp);
  m_pVerifier = std::make_unique<CCopyVerifier>(*this, *m_pTcp, std::move(content));

  platform::Ui().BeginWaitCursor();
  for (const MirroredFolder& p : MirroredFolders(*plan)) {
    const int files = CountPackageFiles(p.tree);
    LogPackage(p.tree.root.localPath);
    if (files <= 0) continue;  // nothing to send: skipped without a word
    AppendStatus(p.statusLine);
    const bool transferred = TransferTree(p.tree.root, p.remote);
    m_verified = m_pVerifier->Weakest();
    if (!transferred) {
      // The failure's own box comes first (a worker may still be showing it), then
      // one line that stays in the status box: where it stopped and what it means.
      Run().WaitForWorkers(platform::kWorkersEndBoundMs);
      const std::string at = upgrade::PrintableName(m_strTransferAt);
      // What this line says is what the run's outcome will say (see CopyCommand).
      m_bStoppedByInterrupt = platform::InterruptRequested();
      AppendStatus(m_bStoppedByInterrupt ? upgrade::InterruptedLine(at)
                                         : upgrade::PartlyUpgradedLine(at));
      showWarning(false);
      platform::Ui().EndWaitCursor();
      return false;
    }
  }

  // One line when the check was weaker than the content: the weakest one.
  if (m_pVerifier->SizesUnreported())
    AppendStatus(upgrade::kNoSizesLine);
  else if (m_pVerifier->ContentUnavailable())
    AppendStatus(m_bOnlyChanged ? upgrade::kEveryFileSentLine : upgrade::kSizeOnlyLine);
  AppendStatus("Copy completed!");
  m_view.RunProgress(100);
  m_pSender.reset();
  m_pVerifier.reset();
  if (ftp) CloseFtp();
  m_pFtp.reset();
  CloseTcp();
  showWarning(false);
  // The instrument takes new files only at its next start; a rerun that found every
  // file in place changed nothing that a reboot would load. A run that writes every
  // file (the dialog's) always asks for the reboot.
  const bool nothingWritten = m_bOnlyChanged && !m_writes.changed;
  ShowMessage(nothingWritten ? upgrade::kCompletedUnchangedMessage : upgrade::kCompletedRebootMessage,
              platform::MB_ICONINFORMATION);
  m_view.PostClose();
  platform::Ui().EndWaitCursor();
  return true;
}
