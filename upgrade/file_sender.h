// How the files of one upgrade run travel to the instrument. The run decides its
// transfer method once (see transfer_method.h) and makes its sender from it; the tree
// transfer hands every file to the run's sender and knows nothing of either method.
#pragma once

#include <memory>
#include <string>

#include "upgrade/transfer_method.h"

class CTCPComm;
class CFtpComm;

// The pause between the end of a block transfer and the next command connection:
// the instrument takes a new command connection only after it has settled the file.
// The sender waits it at least once for every file.
inline constexpr int kBlockSettleMs = 300;

class CFileSender {
 public:
  virtual ~CFileSender() = default;
  // Sends one local file to its full instrument path; true once it is there, false
  // after a failure that has already been shown to the user.
  virtual bool SendFile(const std::string& localPath, const std::string& remotePath) = 0;
};

// Blocks on the command port: the command connection is closed while the block goes
// out on a connection of its own, and opened again after the instrument has settled
// the file. A failed reopening does not fail the file: the next file goes out on its
// own connection anyway, and the next directory command finds the connection closed.
class CBlockSender : public CFileSender {
 public:
  CBlockSender(CTCPComm& tcp, std::string host) : m_tcp(tcp), m_strHost(std::move(host)) {}
  bool SendFile(const std::string& localPath, const std::string& remotePath) override;

 private:
  CTCPComm& m_tcp;
  std::string m_strHost;
};

// STOR through the logged-in FTP client; the window is repainted after each file.
class CFtpSender : public CFileSender {
 public:
  explicit CFtpSender(CFtpComm& ftp) : m_ftp(ftp) {}
  bool SendFile(const std::string& localPath, const std::string& remotePath) override;

 private:
  CFtpComm& m_ftp;
};

// The sender of a run's transfer method. The channels must outlive it; `ftp` is the
// logged-in FTP client of the FTP method (unused by the block method).
std::unique_ptr<CFileSender> MakeFileSender(upgrade::TransferMethod method, CTCPComm& tcp,
                                            CFtpComm* ftp,
                                            const std::string& host);
