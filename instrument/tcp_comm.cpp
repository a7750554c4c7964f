#include "instrument/tcp_comm.h"

std::string g_strHostAddress;

struct CTCPComm::BlockJob {
  std::atomic<int> state{0};
};

CTCPComm::CTCPComm() = default;
CTCPComm::~CTCPComm() = default;
bool CTCPComm::Connect(std::string) { return false; }
bool CTCPComm::Disconnect() { return true; }
bool CTCPComm::SendCommand(std::string) { return false; }
bool CTCPComm::SendString(std::string) { return false; }
bool CTCPComm::ReadLine(std::string&) { return false; }
int CTCPComm::SubdirectoryExists(std::string, const char*) { return 0; }
int CTCPComm::MakeDirectory(std::string, const char*) { return 0; }
int CTCPComm::WriteFile(const char*, std::string) { return 0; }
int CTCPComm::TransferState() const { return m_job ? m_job->state.load() : 0; }
int ShowError(const std::string&, unsigned) { return 0; }
int ShowError(int, unsigned) { return 0; }
std::string LoadStringResource(int) { return ""; }
void PrepareThreadSockets() {}
