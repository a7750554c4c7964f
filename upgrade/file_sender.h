// How the files of one upgrade run travel to the instrument. The path is chosen once
// per run (the FTP server on old Windows generations, "mmem:data" blocks on the
// command port otherwise); the tree transfer hands every file to the run's sender and
// knows nothing of either path.
#pragma once

#include <memory>
#include <string>

class CTCPComm;
class CFtpComm;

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

// The sender of a run: FTP when `ftpPath`, blocks otherwise. The channels must
// outlive it.
std::unique_ptr<CFileSender> MakeFileSender(bool ftpPath, CTCPComm& tcp, CFtpComm* ftp,
                                            const std::string& host);
