/*
 * Sends one file per call, either by the command port's block transfer or by FTP STOR, as
 * MakeFileSender picked once for the run.
 */
#include "upgrade/file_sender.h"

#include "ftp/ftp_comm.h"
#include "instrument/tcp_comm.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "upgrade/failure_report.h"

bool CBlockSender::SendFile(const std::string& localPath, const std::string& remotePath) {
  // Closed first so that the block travels on its own connection; after a failed write it is left
  // closed.
  m_tcp.Disconnect();
  if (!m_tcp.WriteFile(localPath.c_str(), remotePath)) return false;  // stays closed
  do {
    platform::SleepMs(kBlockSettleMs);
    platform::RepaintIfUiThread();
  } while (m_tcp.TransferState() == 0);
  if (!m_tcp.m_bConnected) upgrade::ConnectUnderWaitCursor(m_tcp, m_strHost);
  return true;
}

bool CFtpSender::SendFile(const std::string& localPath, const std::string& remotePath) {
  if (!m_ftp.StoreFile(localPath.c_str(), remotePath.c_str())) return false;
  platform::Ui().Repaint();
  return true;
}

std::unique_ptr<CFileSender> MakeFileSender(upgrade::TransferMethod method, CTCPComm& tcp,
                                            CFtpComm* ftp, const std::string& host) {
  switch (method) {
    case upgrade::TransferMethod::kFtp:
      return std::make_unique<CFtpSender>(*ftp);
    case upgrade::TransferMethod::kBlock:
      break;
  }
  return std::make_unique<CBlockSender>(tcp, host);
}
