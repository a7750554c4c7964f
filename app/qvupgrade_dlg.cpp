// The dialog's life and its reporting to the user: the status box, the progress
// bar and the dialog's own message box. The Copy command lives in upgrade/.
#include "app/qvupgrade_dlg.h"

#include "ftp/ftp_comm.h"
#include "instrument/tcp_comm.h"
#include "platform/ui.h"
#include "runlog/run_log.h"
#include "upgrade/copy_verifier.h"
#include "upgrade/file_sender.h"

platform::OsVersionInfo g_osVersionInfo{};

CQVUpgradeDlg::CQVUpgradeDlg(platform::DialogView& view) : m_view(view) {}

CQVUpgradeDlg::~CQVUpgradeDlg() {
  // Escape and the close box end the dialog without OnQuit: a logged-in FTP client
  // still says goodbye and the command connection is still closed here.
  m_pSender.reset();
  m_pVerifier.reset();
  if (m_pFtp != nullptr) {
    m_pFtp->Quit();
    delete m_pFtp;
    m_pFtp = nullptr;
  }
  if (m_pTcp != nullptr) {
    m_pTcp->Disconnect();
    delete m_pTcp;
    m_pTcp = nullptr;
  }
}

bool CQVUpgradeDlg::OnInitDialog() {
  ResetProgress();
  return true;
}

void CQVUpgradeDlg::OnQuit() {
  m_pSender.reset();
  m_pVerifier.reset();
  if (m_pFtp != nullptr) {
    m_pFtp->Quit();
    delete m_pFtp;
    m_pFtp = nullptr;
  }
  // The command channel is left to the destructor.
  m_view.EndDialog(platform::IDOK);
}

void CQVUpgradeDlg::ClearStatus() { m_view.SetStatusText(""); }

void CQVUpgradeDlg::AppendStatus(std::string line) {
  if (m_pLog) m_pLog->Status(line);
  line += "\r\n";
  m_view.AppendStatusText(line);
}

int CQVUpgradeDlg::ShowMessage(const std::string& text, unsigned flags) {
  // The critical-stop sound goes with every box of the dialog, an information box
  // included.
  platform::Ui().Beep(platform::MB_ICONHAND);
  if (m_pLog) m_pLog->MessageBox(kDialogCaption, flags, text);
  return m_view.DialogMessageBox(text, kDialogCaption, flags);
}

void CQVUpgradeDlg::ResetProgress() { m_view.SetProgressPos(0); }

void CQVUpgradeDlg::SetProgress(int percent) { m_view.SetProgressPos(percent); }
