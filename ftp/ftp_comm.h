// The upgrade tool's own small FTP client: one control connection to the
// instrument's FTP server (port 21), login with the built-in account, image type,
// change of directory, and active-mode upload of one file at a time (the server
// connects back to our data port 20).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/socket.h"

inline constexpr std::uint16_t kFtpControlPort = 21;
inline constexpr std::uint16_t kFtpDataPort = 20;

class CFtpComm {
 public:
  CFtpComm();
  virtual ~CFtpComm();  // sends nothing; a socket still open is closed
  CFtpComm(const CFtpComm&) = delete;
  CFtpComm& operator=(const CFtpComm&) = delete;

  bool Connect(const char* host);
  bool SetBinaryType();
  bool ChangeDirectory(const char* dir);
  bool Quit();  // always true
  bool StoreFile(const char* localPath, const char* remotePath);

  // Outcome of the last StoreFile's worker: 0 running, 1 finished, -1 failed.
  int TransferState() const;

 private:
  struct UploadJob;  // what the worker of one StoreFile owns (shared with this object)

  bool SendCommand(std::string command);
  bool SendRaw(std::string text);
  bool ReadReply();
  bool ReadLine(std::string& line);
  bool CheckReply(std::string line);
  bool SendPort(unsigned port);

  std::shared_ptr<UploadJob> m_job;
  platform::Socket m_sockControl;
  std::string m_strHost;
  bool m_bLoggedIn = false;
};
