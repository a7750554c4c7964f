// The dialog's life and its reporting to the user: the status box, the progress
// bar and the dialog's own message box. The Copy command lives in the other files of
// this folder.
#include "upgrade/qvupgrade_dlg.h"

#include "ftp/ftp_comm.h"
#include "instrument/tcp_comm.h"
#include "platform/interrupt.h"
#include "platform/ui.h"
#include "runlog/run_log.h"
#include "upgrade/application_name.h"
#include "upgrade/copy_verifier.h"
#include "upgrade/failure_report.h"
#include "upgrade/file_sender.h"

CQVUpgradeDlg::CQVUpgradeDlg(upgrade::DialogView& view) : m_view(view) {
  // The run's application boxes carry the tool's name whichever front end shows it.
  platform::SetApplicationName(upgrade::kApplicationName);
}

CQVUpgradeDlg::~CQVUpgradeDlg() {
  // Escape and the close box end the dialog without OnQuit: a logged-in FTP client
  // still says goodbye and the command connection is still closed here, on behalf of
  // this dialog's run (its boxes go to the run's host).
  platform::RunScope scope(m_pRun);
  m_pSender.reset();
  m_pVerifier.reset();
  CloseFtp();
  CloseTcp();
}

void CQVUpgradeDlg::CloseFtp() {
  if (!m_pFtp) return;
  m_pFtp->Quit();
  m_pFtp.reset();
}

void CQVUpgradeDlg::CloseTcp() {
  if (!m_pTcp) return;
  m_pTcp->Disconnect();
  m_pTcp.reset();
}

void CQVUpgradeDlg::AdoptChannels(std::unique_ptr<CTCPComm> tcp, std::unique_ptr<CFtpComm> ftp) {
  AdoptChannels(std::move(tcp), std::move(ftp), nullptr, nullptr);
}

void CQVUpgradeDlg::AdoptChannels(std::unique_ptr<CTCPComm> tcp, std::unique_ptr<CFtpComm> ftp,
                                  std::unique_ptr<CFileSender> sender,
                                  std::unique_ptr<CCopyVerifier> verifier) {
  // The sender and the read-back use the channels: the old ones go before them.
  m_pSender.reset();
  m_pVerifier.reset();
  m_pTcp = std::move(tcp);
  m_pFtp = std::move(ftp);
  m_pSender = std::move(sender);
  m_pVerifier = std::move(verifier);
}

// What every channel of a run gets, on either protocol: the reporter of its failures,
// the run's wire trace and the run's wait bounds.
template <class Channel>
static void PrepareAnyChannel(Channel& channel, std::shared_ptr<runlog::WireTrace> trace,
                              const platform::RunContext& run) {
  channel.SetFailureReporter(&upgrade::ReportFailure);
  channel.SetTrace(std::move(trace));
  if (auto timeouts = run.OwnTimeouts()) channel.SetTimeouts(*timeouts);
}

void CQVUpgradeDlg::PrepareChannel(CTCPComm& channel) const {
  PrepareAnyChannel(channel, WireTraceOfRun(), *m_pRun);
  channel.SetRoundTrips(m_pRoundTrips);
}

void CQVUpgradeDlg::PrepareChannel(CFtpComm& channel) const {
  PrepareAnyChannel(channel, WireTraceOfRun(), *m_pRun);
  channel.SetDataPort(m_ftpDataPort);
  channel.SetDataPortChoosable(m_bFtpDataPortChosen);
}

bool CQVUpgradeDlg::OnInitDialog() {
  ResetProgress();
  return true;
}

void CQVUpgradeDlg::OnQuit() {
  platform::RunScope scope(m_pRun);
  m_pSender.reset();
  m_pVerifier.reset();
  CloseFtp();
  // The command channel is left to the destructor.
  m_view.EndDialog(platform::IDOK);
}

void CQVUpgradeDlg::ClearStatus() { m_view.SetStatusText(""); }

void CQVUpgradeDlg::AppendStatus(std::string line) {
  if (m_pLog) m_pLog->Status(line);
  line += "\r\n";
  m_view.AppendStatusText(line);
  ShowLogFailure();
}

void CQVUpgradeDlg::ShowLogFailure() {
  // Said once, after the line that met it (the status box is cleared when the
  // upgrade begins, so a report from the checks waits for the first line after it).
  if (!m_pLog) return;
  const std::string failure = m_pLog->TakeWriteFailure();
  if (failure.empty()) return;
  m_view.AppendStatusText("Note: " + failure + ". The upgrade goes on without a log.\r\n");
}

int CQVUpgradeDlg::ShowMessage(const std::string& text, unsigned flags) {
  // An interrupted run shows no box: it says once, in its status box, that it was.
  if (platform::InterruptRequested()) return platform::IDOK;
  // The critical-stop sound goes with every box of the dialog, an information box
  // included.
  platform::Ui().Beep(platform::MB_ICONHAND);
  if (m_pLog) m_pLog->MessageBox(kDialogCaption, flags, text);
  return m_view.DialogMessageBox(text, kDialogCaption, flags);
}

void CQVUpgradeDlg::ResetProgress() { m_view.SetProgressPos(0); }

void CQVUpgradeDlg::SetProgress(int percent) { m_view.SetProgressPos(percent); }
