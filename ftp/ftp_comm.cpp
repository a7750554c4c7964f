// Placeholder until the FTP client is written: every operation fails.
#include "ftp/ftp_comm.h"

struct CFtpComm::UploadJob {
  std::atomic<int> state{0};
};

CFtpComm::CFtpComm() = default;
CFtpComm::~CFtpComm() = default;
bool CFtpComm::Connect(const char* host) { m_strHost = host ? host : ""; return false; }
bool CFtpComm::SetBinaryType() { return false; }
bool CFtpComm::ChangeDirectory(const char*) { return false; }
bool CFtpComm::Quit() { m_sockControl.Close(); m_strHost.clear(); return true; }
bool CFtpComm::StoreFile(const char*, const char*) { return false; }
int CFtpComm::TransferState() const { return m_job ? m_job->state.load() : 0; }
bool CFtpComm::SendCommand(std::string) { return false; }
bool CFtpComm::SendRaw(std::string) { return false; }
bool CFtpComm::ReadReply() { return false; }
bool CFtpComm::ReadLine(std::string&) { return false; }
bool CFtpComm::CheckReply(std::string) { return false; }
bool CFtpComm::SendPort(unsigned) { return false; }
