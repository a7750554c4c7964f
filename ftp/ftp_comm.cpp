#include "ftp/ftp_comm.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "instrument/socket_errors.h"
#include "instrument/string_table.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/thread.h"

namespace {

// The instrument's FTP server knows one account, built into every instrument.
constexpr const char* kUserName = "bramel";
constexpr const char* kPassword = "vellori38";

constexpr const char* kBlanks = " \t\n\v\f\r";

// Whose words explain a data port that cannot be taken.
#ifdef _WIN32
constexpr ftp::DataPortSystem kThisSystem = ftp::DataPortSystem::kWindows;
#else
constexpr ftp::DataPortSystem kThisSystem = ftp::DataPortSystem::kPosix;
#endif

}  // namespace

namespace ftp {

std::string StripLeadingBlanks(const std::string& line) {
  std::size_t first = line.find_first_not_of(kBlanks);
  return first == std::string::npos ? std::string() : line.substr(first);
}

bool IsNegativeReply(const std::string& line) {
  std::string stripped = StripLeadingBlanks(line);
  return !stripped.empty() && (stripped[0] == '4' || stripped[0] == '5');
}

std::string PortCommand(std::uint32_t address, unsigned port) {
  return "PORT " + std::to_string((address >> 24) & 255) + "," +
         std::to_string((address >> 16) & 255) + "," + std::to_string((address >> 8) & 255) +
         "," + std::to_string(address & 255) + "," + std::to_string((port >> 8) & 255) + "," +
         std::to_string(port & 255);
}

std::string MultiLineReplyCode(const std::string& firstLine) {
  const std::string stripped = StripLeadingBlanks(firstLine);
  if (stripped.size() < 4 || stripped[3] != '-') return "";
  for (int i = 0; i < 3; ++i)
    if (stripped[i] < '0' || stripped[i] > '9') return "";
  return stripped.substr(0, 3);
}

bool EndsMultiLineReply(const std::string& code, const std::string& line) {
  return line.size() >= code.size() && line.compare(0, code.size(), code) == 0 &&
         (line.size() == code.size() || line[code.size()] == ' ');
}

std::optional<unsigned> ParseFtpDataPort(const std::string& text) {
  if (text == "any") return kAnyDataPort;
  // Decimal digits only, with any count of leading zeros (a number's value is what it
  // says, as every number on the command line): at most five digits after them, read
  // only once they are known to be digits.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  const unsigned port = static_cast<unsigned>(std::stoul(digits));
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

std::string DataPortBindAdvice(int errorCode, DataPortSystem system,
                               const std::string& programPath, unsigned port) {
  const bool windows = system == DataPortSystem::kWindows;
  const std::string number = std::to_string(port);
  // From the command line the data port need not be a fixed one at all.
  const std::string instead =
      " From the command line, --ftp-data-port any lets the system choose a free port.";
  // Windows answers a port that another program holds exclusively with "access
  // denied", and a shared one with "in use"; both mean the same to the engineer.
  if (errorCode == platform::kWsaEaddrinuse || (windows && errorCode == platform::kWsaEacces))
    return "Port " + number +
           " of this PC is in use by another program (an FTP server, or another "
           "upgrade on the FTP path). Close that program, then run Copy again." +
           instead;
  if (errorCode == platform::kWsaEacces)
    return "Port " + number +
           " is below 1024: on Linux only root, or a program given the capability "
           "CAP_NET_BIND_SERVICE, may listen on it. Run the program as root, or give it "
           "the capability once:\nsetcap cap_net_bind_service=+ep " +
           programPath + "\n" + instead.substr(1);
  return "";
}

std::string DataPortRefusedAdvice() {
  return "Give --ftp-data-port any for a server that refuses ports below 1024.";
}

std::string DataConnectionTimeoutAdvice(long long boundMs, unsigned port) {
  const std::string bound = boundMs % 1000 == 0 ? std::to_string(boundMs / 1000) + " s"
                                                : std::to_string(boundMs) + " ms";
  return "The QV did not open its data connection to port " + std::to_string(port) +
         " of this PC within " + bound +
         ". A firewall on this PC may be holding it back (Windows Firewall asks the first "
         "time a program listens): allow this program to accept connections, then run "
         "Copy again.";
}

std::string OpenDataListener(const std::string& address, unsigned port,
                             platform::Socket& listener) {
  if (!listener.Bind(address, static_cast<std::uint16_t>(port))) {
    const std::string advice =
        DataPortBindAdvice(platform::LastSocketError(), kThisSystem, platform::ExecutablePath(), port);
    listener.Close();
    return "Error: cannot create socket" + (advice.empty() ? std::string() : "\n\n" + advice);
  }
  // Armed on the listener, the reset on close passes to the data connection the
  // moment it is accepted: from then until its last byte has gone out, whatever ends
  // it (a failure, an interrupt, the end of the process, even one killed by the
  // system) ends it with a reset.
  listener.SetResetOnClose(true);
  if (!listener.Listen(5)) {
    listener.Close();
    return "Error: cannot listen";
  }
  return "";
}

std::string AcceptFromInstrument(platform::Socket& listener, std::uint32_t instrument,
                                 const std::atomic<bool>* cancel, platform::Socket& data) {
  std::uint32_t local = 0;
  std::uint16_t port = 0;
  listener.LocalAddress(local, port);
  // The data goes to or comes from the instrument alone. A connection from any other
  // host (one that raced the instrument to the port) is reset at once, and the wait
  // goes on within the one bound it started with.
  using Clock = std::chrono::steady_clock;
  const auto bound = listener.EffectiveTimeouts().accept;
  const auto end = Clock::now() + bound;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) platform::SetLastSocketError(platform::kWsaEtimedout);
    if (left.count() <= 0 || !listener.Accept(data, cancel, left)) {
      // A bound that ran out, rather than a failing socket, is the instrument that
      // never connected.
      if (platform::LastSocketError() != platform::kWsaEtimedout) return "Error: cannot Accept";
      return "Error: cannot Accept\n\n" + DataConnectionTimeoutAdvice(bound.count(), port);
    }
    std::uint32_t peer = 0;
    std::uint16_t peerPort = 0;
    if (data.PeerAddress(peer, peerPort) && peer == instrument) break;
    data.Abort();
  }
  data.SetResetOnClose(true);
  return "";
}

}  // namespace ftp

// One upload, shared by StoreFile and its worker. The worker keeps it alive through
// its own reference, so the CFtpComm may be deleted while a failed worker still
// reports its failure.
struct CFtpComm::UploadJob {
  explicit UploadJob(std::string path) : localPath(std::move(path)) {}
  const std::string localPath;
  // The instrument: the peer of the control connection, the only host whose data
  // connection is taken (host byte order).
  std::uint32_t instrument = 0;
  // Listening on the port announced with PORT, on the local address of the control
  // connection; the worker takes it over.
  platform::Socket listener;
  // 0 while the worker runs, 1 when the file was sent and the data connection closed,
  // -1 when the worker failed. The worker has closed its sockets and the file before
  // it publishes 1 or -1, so port 20 is free again by then.
  platform::WaitableState state;
  // Set once the server's data connection has been accepted.
  std::atomic<bool> connected{false};
  // The socket error of a send that failed on the data connection (0: none). Its report
  // is StoreFile's, which reads the server's reply first (see ReportFailedTransfer).
  std::atomic<int> sendError{0};
  // Set by CancelUpload alone, when the server will not take the file after all and
  // StoreFile has reported why: the worker stops waiting for the data connection (or
  // stops sending) and reports nothing of its own.
  std::atomic<bool> cancel{false};
  // The client's test hook, called between publishing a failure and its report.
  std::function<void()> failureHook;
  // The client's reporter, or none.
  instrument::FailureReporter report;
};

CFtpComm::CFtpComm() = default;

// Sends nothing, and leaves a worker alone: StoreFile returns only once the worker
// has published its result (or has been cancelled), so a worker still running here
// has failed and is about to tell the user why. The command-line front end deletes
// the client right after a failed StoreFile; that message must not be lost.
CFtpComm::~CFtpComm() = default;

void CFtpComm::Fail(const instrument::Failure& failure) const {
  instrument::Report(m_report, failure);
}

int CFtpComm::TransferState() const { return m_job ? m_job->state.load() : 0; }

bool CFtpComm::Connect(const char* host) {
  m_strHost = host ? host : "";
  m_bLoggedIn = false;
  m_lines.Clear();
  if (!m_sockControl.Create()) {
    Fail(instrument::SocketFailure("Socket create"));
    return false;
  }
  if (!m_sockControl.Connect(m_strHost, kFtpControlPort)) {
    Fail(instrument::SocketFailure("Connect"));
    m_sockControl.Close();
    return false;
  }
  // The greeting, then the built-in account. The password goes out whatever the
  // positive answer to USER was: some servers log in on USER alone, the instrument's
  // own server wants both.
  if (!ReadReply() || !SendCommand(std::string("USER ") + kUserName) ||
      !SendCommand(std::string("PASS ") + kPassword)) {
    m_sockControl.Close();
    return false;
  }
  // The instrument keeps the data port announced here for every later transfer. A
  // standard FTP server forgets it after each one, so every transfer announces its
  // own again (see StoreFile); a port the system chooses per transfer has nothing to
  // announce yet. A failed announcement leaves the connection open for Quit to close.
  if (m_dataPort != ftp::kAnyDataPort && !SendPort(m_dataPort)) return false;
  m_bLoggedIn = true;
  return true;
}

bool CFtpComm::SetBinaryType() { return SendCommand("TYPE I"); }

bool CFtpComm::ChangeDirectory(const char* dir) {
  return SendCommand(std::string("CWD ") + (dir ? dir : ""));
}

bool CFtpComm::Quit() {
  if (m_bLoggedIn) {
    SendCommand("QUIT");  // a negative answer is still reported; the result is moot
    m_bLoggedIn = false;
  }
  m_sockControl.Close();
  m_lines.Clear();
  m_strHost.clear();
  return true;
}

bool CFtpComm::SendCommand(std::string command) {
  if (!SendRaw(command + "\r\n")) return false;
  return ReadReply();
}

bool CFtpComm::SendRaw(std::string text) {
  if (m_trace) m_trace->LineSent("21", runlog::WithoutLineEnd(text));
  if (!m_sockControl.SendAll(text)) {
    Fail(instrument::SocketFailure("Send Command"));
    return false;
  }
  return true;
}

bool CFtpComm::ReadReply() {
  std::string reply;
  if (!ReadReplyText(reply)) return false;
  return CheckReply(reply);
}

// Every command is answered by exactly one reply, which may span several lines: all
// of them are read here, so that the next command finds its own reply first. The
// reply is judged by its code, which its first line carries. The whole reply shares
// one deadline and one length limit, so a server cannot hold it open line by line.
bool CFtpComm::ReadReplyText(std::string& reply) {
  return ReadReplyText(reply, m_lines.Deadline(), true);
}

bool CFtpComm::ReadReplyText(std::string& reply,
                             platform::LineChannel::Clock::time_point deadline, bool report) {
  std::size_t budget = platform::kMaxReplyLine;
  std::string line;
  if (!ReadLine(line, deadline, budget, report)) return false;
  reply = line;
  const std::string code = ftp::MultiLineReplyCode(line);
  if (code.empty()) return true;
  do {
    if (!ReadLine(line, deadline, budget, report)) return false;
    reply += "\n" + line;
  } while (!ftp::EndsMultiLineReply(code, line));
  return true;
}

bool CFtpComm::ReadLine(std::string& line, platform::LineChannel::Clock::time_point deadline,
                        std::size_t& budget, bool report) {
  std::size_t consumed = 0;
  if (!m_lines.ReadLine(line, budget, deadline, &consumed)) {
    if (report) Fail(instrument::SocketFailure("Receive"));
    line.clear();
    return false;
  }
  budget -= std::min(consumed, budget);
  if (m_trace) m_trace->LineReceived("21", line);
  return true;
}

bool CFtpComm::CheckReply(std::string line) {
  if (!ftp::IsNegativeReply(line)) return true;
  Fail(instrument::ErrorFailure("Error : " + ftp::StripLeadingBlanks(line)));
  return false;
}

bool CFtpComm::SendPort(unsigned port) {
  // The address of the PC's interface that carries the control connection: the
  // server connects back on the same route.
  std::uint32_t address = 0;
  std::uint16_t localPort = 0;
  if (!m_sockControl.LocalAddress(address, localPort)) {
    Fail(instrument::SocketFailure("GetPeerName"));
    return false;
  }
  if (!SendRaw(ftp::PortCommand(address, port) + "\r\n")) return false;
  std::string reply;
  if (!ReadReplyText(reply)) return false;
  // A standard server refuses to connect to a privileged port ("500 Illegal PORT
  // command.", "501 ... won't connect to ports < 1024"); where the engineer can
  // choose another, the box says how.
  const std::string stripped = ftp::StripLeadingBlanks(reply);
  if (m_dataPortChoosable && port < 1024 && !stripped.empty() && stripped[0] == '5') {
    Fail(instrument::ErrorFailure("Error : " + stripped + "\n\n" + ftp::DataPortRefusedAdvice()));
    return false;
  }
  return CheckReply(reply);
}

bool CFtpComm::StoreFile(const char* localPath, const char* remotePath) {
  auto job = std::make_shared<UploadJob>(localPath ? localPath : "");
  job->failureHook = m_failureHook;
  job->report = m_report;
  m_job = job;
  std::uint32_t local = 0;
  std::uint16_t port = 0;
  if (!m_sockControl.PeerAddress(job->instrument, port) ||
      !m_sockControl.LocalAddress(local, port)) {
    Fail(instrument::SocketFailure("GetPeerName"));
    return false;
  }
  // The server connects as soon as it has answered STOR: listen first, on the
  // address the server is told, then tell it the port. The announcement goes before
  // every STOR: the instrument takes the same command again, a standard server
  // needs it, since it forgets the port after each transfer.
  if (m_timeouts) job->listener.SetTimeouts(*m_timeouts);
  const std::string notListening =
      ftp::OpenDataListener(platform::DottedAddress(local), m_dataPort, job->listener);
  if (!notListening.empty()) {
    job->state = -1;
    Fail(instrument::ErrorFailure(notListening));
    return false;
  }
  std::uint16_t dataPort = 0;
  if (!job->listener.LocalAddress(local, dataPort)) {
    job->listener.Close();
    Fail(instrument::SocketFailure("GetPeerName"));
    return false;
  }
  if (!SendPort(dataPort)) {
    job->listener.Close();
    return false;
  }
  if (!platform::StartWorker([job] { StoreFileThread(job); })) {
    job->listener.Close();
    Fail(instrument::ErrorFailure("Error: cannot create thread"));
    return false;
  }

  if (!SendCommand(std::string("STOR ") + (remotePath ? remotePath : ""))) {
    // The server will not connect: release the worker and the data port before the
    // next file wants them.
    CancelUpload(*job, kChannelRepaintPeriodMs);
    return false;
  }
  // While the worker still waits for the data connection, a reply on the control
  // connection means that the server gives up on it (425, or the connection ends):
  // stop waiting then instead of at the end of the accept bound.
  auto serverAnswered = [&] { return !job->connected.load() && m_lines.Readable(); };
  // The control connection is looked at once per repaint period.
  int state = platform::WaitForTransferState(job->state, kChannelRepaintPeriodMs, serverAnswered);
  if (state == 0) {
    std::string line;
    bool read = ReadReplyText(line);
    if (!read || ftp::IsNegativeReply(line)) {
      CancelUpload(*job, kChannelRepaintPeriodMs);
      return read && CheckReply(line);  // reports the negative reply
    }
    // A positive line this early stands for the transfer's reply.
    state = platform::WaitForTransferState(job->state, kChannelRepaintPeriodMs);
    return state == 1;
  }
  if (state != 1) return ReportFailedTransfer(*job);
  return ReadReply();
}

// A server answers every transfer it began, a failed one too: 426 when the data
// connection was reset or closed early, 451 when it could not write what arrived (a
// full drive, an I/O error). That reply is read here, so that it is not taken for the
// answer to the next command (QUIT would otherwise be logged with the 451). When the
// data connection failed under the worker's send, the server has usually dropped it
// for a reason of its own, which its reply gives: "Error : 451 Failure writing to
// local file." says what "Connection reset by peer. : Send" cannot. The wait is
// bounded by kPendingReplyBound, since a server that says nothing must not hold the
// run. A failure of the worker's own (a missing or changing local file) keeps the
// report the worker made; an interrupted run reads nothing more.
bool CFtpComm::ReportFailedTransfer(UploadJob& job) {
  std::string reply;
  const bool replied =
      job.connected.load() && !platform::InterruptRequested() &&
      ReadReplyText(reply, platform::LineChannel::Clock::now() + ftp::kPendingReplyBound, false);
  const int sendError = job.sendError.load();
  if (sendError == 0) return false;  // the worker reported why
  if (replied && ftp::IsNegativeReply(reply)) return CheckReply(reply);
  platform::SetLastSocketError(sendError);
  Fail(instrument::SocketFailure("Send"));
  return false;
}

ReadBackResult CFtpComm::RetrieveFile(const std::string& remotePath, const ReadBackSink& sink,
                                      ReadBackDeadline deadline) {
  ReadBackResult result;
  result.status = ReadBackStatus::kSendFailed;
  std::uint32_t instrument = 0, local = 0;
  std::uint16_t port = 0;
  if (!m_sockControl.PeerAddress(instrument, port) || !m_sockControl.LocalAddress(local, port)) {
    Fail(instrument::SocketFailure("GetPeerName"));
    return result;
  }
  platform::Socket listener;
  if (m_timeouts) listener.SetTimeouts(*m_timeouts);
  const std::string notListening =
      ftp::OpenDataListener(platform::DottedAddress(local), m_dataPort, listener);
  if (!notListening.empty()) {
    Fail(instrument::ErrorFailure(notListening));
    return result;
  }
  std::uint16_t dataPort = 0;
  if (!listener.LocalAddress(local, dataPort)) {
    Fail(instrument::SocketFailure("GetPeerName"));
    return result;
  }
  std::string reply;
  if (!SendPort(dataPort) || !SendRaw("RETR " + remotePath + "\r\n") || !ReadReplyText(reply))
    return result;
  if (ftp::IsNegativeReply(reply)) {
    result.status = ReadBackStatus::kNotBlock;
    result.answer = ftp::StripLeadingBlanks(reply);
    result.inStep = true;
    return result;
  }
  platform::Socket data;
  const std::string notAccepted = ftp::AcceptFromInstrument(listener, instrument, nullptr, data);
  listener.Close();
  if (!notAccepted.empty()) {
    Fail(instrument::ErrorFailure(notAccepted));
    return result;
  }
  if (m_timeouts) data.SetTimeouts(*m_timeouts);
  data.SetResetOnClose(false);
  using Clock = platform::LineChannel::Clock;
  const std::chrono::milliseconds stall = data.EffectiveTimeouts().io;
  std::vector<char> buffer(kReadBackChunk);
  // The data connection is read until the server's orderly end, unless the sink
  // wants no more (the bytes already differ: a file that goes on past its length
  // differs at its first byte past it), the whole read-back's deadline has passed,
  // or the connection failed. In those cases the PC ends the data connection itself,
  // at once: an endless transfer is never drained.
  bool ended = false;  // the server's orderly end came
  for (;;) {
    std::chrono::milliseconds limit = stall;
    bool wholeBound = false;  // this receive waits until the whole deadline
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) {
        result.status = ReadBackStatus::kTooSlow;
        break;
      }
      wholeBound = left <= limit;
      limit = std::min(limit, left);
    }
    const long got = data.Receive(buffer.data(), buffer.size(), limit);
    if (got < 0) {
      result.status = wholeBound && platform::LastSocketError() == platform::kWsaEtimedout
                          ? ReadBackStatus::kTooSlow
                          : ReadBackStatus::kBroken;
      break;
    }
    if (got == 0) {  // the server's orderly end: the end of the file
      ended = true;
      result.status = ReadBackStatus::kRead;
      break;
    }
    result.length += static_cast<std::uint64_t>(got);
    result.received = result.length;
    if (!sink(buffer.data(), static_cast<std::size_t>(got))) {
      result.status = ReadBackStatus::kStopped;
      break;
    }
  }
  const int dataError = platform::LastSocketError();
  if (ended) {
    data.Close();
  } else {
    data.Abort();
  }
  // The transfer's final reply keeps the control connection in step. After an end of
  // the PC's own the server may take its time to notice, or never reply at all: that
  // wait is bounded, and a reply that did not come leaves the client out of step.
  reply.clear();
  const bool replied =
      ended ? ReadReplyText(reply)
            : ReadReplyText(reply, Clock::now() + ftp::kPendingReplyBound, false);
  result.inStep = replied;
  if (!ended) {
    // Without the reply the control connection is out of step: that is the failure
    // the run stops on (reported here; the reader cannot make it anew).
    if (!replied) Fail(instrument::SocketFailure("Receive"));
    platform::SetLastSocketError(dataError);
    return result;
  }
  if (!replied) {
    result.status = ReadBackStatus::kBroken;
    return result;
  }
  if (ftp::IsNegativeReply(reply)) {
    result.status = ReadBackStatus::kBroken;
    result.answer = ftp::StripLeadingBlanks(reply);
  }
  return result;
}

void CFtpComm::CancelUpload(UploadJob& job, int repaintPeriodMs) {
  job.cancel = true;
  platform::WaitForTransferState(job.state, repaintPeriodMs);
}

void CFtpComm::StoreFileThread(std::shared_ptr<UploadJob> job) {
  PrepareThreadSockets();
  platform::Socket listener = std::move(job->listener);
  platform::Socket data;
  platform::InputFile file;

  // Every failure lets go of the file and both sockets first, so that the data port
  // is free, then publishes -1, then tells the user (unless StoreFile has given up on
  // this transfer already). The data connection is reset, not closed: in stream mode
  // an orderly close marks the end of the file, and the server would keep what it got
  // so far as if it were the whole file. A reset tells it the upload was aborted.
  auto releaseAndFail = [&](auto&& report) {
    file.Close();
    data.Abort();
    listener.Close();
    job->state = -1;
    if (job->failureHook) job->failureHook();
    if (!job->cancel.load()) report();
  };
  auto fail = [&](const std::string& text) {
    releaseAndFail([&] { instrument::Report(job->report, instrument::ErrorFailure(text)); });
  };

  const std::string notAccepted =
      ftp::AcceptFromInstrument(listener, job->instrument, &job->cancel, data);
  if (!notAccepted.empty()) return fail(notAccepted);
  job->connected = true;

  std::uint64_t size = 0;
  if (!platform::FileSize(job->localPath, size))
    return fail("File not found : \"" + job->localPath + "\"");
  if (!file.Open(job->localPath)) return fail("File not open : \"" + job->localPath + "\"");

  // The end of the file is marked by closing the data connection. A file that
  // changed since its size was looked up is not sent as if it were whole.
  switch (SendFileChunks(file, size, data, &job->cancel)) {
    case ChunkSendResult::kSent:
      break;
    case ChunkSendResult::kCancelled:
      return releaseAndFail([] {});
    case ChunkSendResult::kReadFailed:
      return releaseAndFail([&] {
        instrument::Report(job->report,
                           instrument::ErrorFailure(LoadStringResource(IDS_CANNOT_READ_FILE)));
      });
    case ChunkSendResult::kSendFailed:
      // The error code is the sending thread's; closing the sockets keeps it. The report
      // is StoreFile's: the server's reply may say more than the socket error.
      job->sendError = platform::LastSocketError();
      return releaseAndFail([] {});
  }
  file.Close();
  // Every byte is out: now, and only now, the orderly close marks the file's end.
  data.SetResetOnClose(false);
  data.Close();
  listener.Close();
  job->state = 1;
}

void CFtpComm::SetTimeouts(const platform::Timeouts& timeouts) {
  m_timeouts = timeouts;
  m_sockControl.SetTimeouts(timeouts);
}
