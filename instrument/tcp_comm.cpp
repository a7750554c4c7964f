#include "instrument/tcp_comm.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

#include "instrument/answers.h"
#include "instrument/commands.h"
#include "instrument/socket_errors.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/thread.h"

// Everything one block transfer needs, prepared on the user-interface thread before
// the worker starts and then owned jointly by the worker and the CTCPComm object, so
// that the worker never depends on the object that started it.
struct CTCPComm::BlockJob {
  platform::WaitableState state;    // 0 running, 1 finished, -1 failed
  std::atomic<bool> running{true};  // false once the worker has let go of everything
  std::string host;                 // the instrument
  std::string dataCommand;          // "mmem:data \"<remote>\",#<d><size>"
  std::string localFile;
  std::uint64_t fileSize = 0;
  platform::InputFile file;  // opened by WriteFile, read by the worker
  std::shared_ptr<runlog::WireTrace> trace;  // the channel's trace, or null
  std::optional<platform::Timeouts> timeouts;  // the channel's bounds, when its own
  BlockTransferHook hook;                      // the channel's test hook, or none
  instrument::FailureReporter report;          // the channel's reporter, or none
};

namespace {

void RunBlockHook(const BlockTransferHook& hook, BlockTransferStage stage,
                  platform::Socket& socket) {
  if (hook) hook(stage, socket);
}

}  // namespace


CTCPComm::CTCPComm() = default;

void CTCPComm::Fail(const instrument::Failure& failure) const {
  instrument::Report(m_report, failure);
}

void CTCPComm::SetTimeouts(const platform::Timeouts& timeouts) {
  m_timeouts = timeouts;
  m_sockCommand.SetTimeouts(timeouts);
}

// The socket member closes an open connection by itself; no pause here.
CTCPComm::~CTCPComm() = default;

bool CTCPComm::Connect(std::string host) {
  if (m_bConnected) return true;
  m_strHostAddress = host;
  PrepareThreadSockets();
  if (!m_sockCommand.Create()) {
    Fail(instrument::ErrorFailure("Cannot create Socket."));
    return false;
  }
  m_lines.Clear();
  if (!m_sockCommand.Connect(host, kCommandPort)) {
    m_sockCommand.Close();
    Fail(instrument::ErrorFailure("Cannot connect to \"" + host + "\""));
    return false;
  }
  m_bConnected = true;
  return true;
}

bool CTCPComm::Disconnect() {
  if (m_bConnected) m_sockCommand.Close();
  m_bMustRenew = false;
  m_lines.Clear();
  m_queryStart.reset();
  m_bConnected = false;
  platform::SleepMs(kDisconnectPauseMs);
  return true;
}

bool CTCPComm::SendString(std::string text) {
  if (!m_bConnected) return false;
  // A read-back left bytes that belong to no query of ours: the next answer read
  // here could be one of them, so nothing is asked before the connection is new.
  if (m_bMustRenew) {
    Fail(instrument::ErrorFailure(
        "Error: the command connection holds an unread answer and must be made anew"));
    return false;
  }
  if (m_trace) m_trace->LineSent("5000", runlog::WithoutLineEnd(text));
  // A query's round trip runs from its last line: "mmem:cat?" after its "mmem:cdir".
  // The clock is read before the line leaves: read after, it could miss the moment
  // the instrument already spent on its answer while this thread waited to run again.
  const auto sent = platform::LineChannel::Clock::now();
  if (m_sockCommand.SendAll(text)) {
    m_queryStart = sent;
    return true;
  }
  Fail(instrument::SocketFailure());
  Disconnect();
  return false;
}

bool CTCPComm::SendCommand(std::string command) {
  m_nAnswerLimit = AnswerLineLimit(command);
  return SendString(command + "\r\n");
}

std::size_t AnswerLineLimit(const std::string& command) {
  std::string verb;
  for (char c : command) {
    if (c == ' ' || c == '\t') {
      if (verb.empty()) continue;
      break;
    }
    verb.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  return verb == instrument::commands::kCatalog ? kMaxCatalogLine : kMaxAnswerLine;
}

bool CTCPComm::ReadLine(std::string& line) {
  if (!m_bConnected) {
    line.clear();
    return false;
  }
  // The caller's string changes only when a whole line has arrived. A failed read
  // leaves the connection open (the object still counts as connected).
  if (m_lines.ReadLine(line, m_nAnswerLimit)) {
    if (m_trace) m_trace->LineReceived("5000", line);
    if (m_roundTrips && m_queryStart)
      m_roundTrips->push_back(std::chrono::duration_cast<std::chrono::microseconds>(
          platform::LineChannel::Clock::now() - *m_queryStart));
    m_queryStart.reset();
    return true;
  }
  Fail(instrument::SocketFailure());
  return false;
}

bool CTCPComm::Query(const std::string& command, std::string& answer) {
  return SendCommand(command) && ReadLine(answer);
}

bool CTCPComm::QueryIdentity(std::string& identity) {
  return Query(instrument::commands::kIdentity, identity);
}

bool CTCPComm::QueryOptions(std::string& options) {
  return Query(instrument::commands::kOptions, options);
}

bool CTCPComm::ReadCatalog(std::string directory, std::string& catalog) {
  return SendCommand(instrument::commands::ChangeDirectory(directory)) &&
         Query(instrument::commands::kCatalog, catalog);
}

int CTCPComm::SubdirectoryExists(std::string parent, const char* name) {
  std::string catalog;
  if (!ReadCatalog(parent, catalog)) return 0;
  return instrument::CatalogListsFolder(catalog, name) ? 1 : 0;
}

int CTCPComm::MakeDirectory(std::string parent, const char* name) {
  // The drive root is addressed as "/F0:/".
  if (parent == "/F0:") parent += "/";
  if (!SendCommand(instrument::commands::ChangeDirectory(parent))) return 0;
  return SendCommand(instrument::commands::MakeDirectory(name)) ? 1 : 0;
}

ReadBackResult CTCPComm::ReadFileBack(const std::string& remotePath, const ReadBackSink& sink,
                                      std::optional<int> firstByteMs, ReadBackDeadline deadline) {
  ReadBackResult result;
  if (!SendCommand(instrument::commands::ReadBack(remotePath))) {
    result.status = ReadBackStatus::kSendFailed;
    return result;
  }
  m_queryStart.reset();  // a block of any size: not a round trip
  // From here on the connection counts as out of step until the answer has been
  // read as one whole block and its line end alone.
  m_bMustRenew = true;
  using Clock = platform::LineChannel::Clock;
  // The next read's deadline: the stall bound (or the first byte's), never past the
  // whole read-back's.
  Clock::time_point lastWait{};  // the deadline of the last read
  auto until = [&](Clock::time_point bound) {
    lastWait = deadline ? std::min(bound, *deadline) : bound;
    return lastWait;
  };
  // A read that failed: timed out at the whole deadline it was too slow, else the
  // connection failed or its stall bound ran out.
  auto failed = [&](ReadBackStatus otherwise) {
    result.status = deadline && lastWait == *deadline &&
                            platform::LastSocketError() == platform::kWsaEtimedout
                        ? ReadBackStatus::kTooSlow
                        : otherwise;
    return result;
  };
  std::string head;  // the answer's first bytes, until its block header is whole
  char buffer[kReadBackChunk];
  instrument::BlockHeader header;
  while (header.status == instrument::BlockHeader::kNeedMore) {
    const Clock::time_point bound = head.empty() && firstByteMs
                                        ? Clock::now() + std::chrono::milliseconds(*firstByteMs)
                                        : m_lines.Deadline();
    const std::size_t got = m_lines.ReadSome(buffer, 16, until(bound));
    if (got == 0)
      return failed(head.empty() && platform::LastSocketError() == platform::kWsaEtimedout
                        ? ReadBackStatus::kNoAnswer
                        : ReadBackStatus::kBroken);
    head.append(buffer, got);
    header = instrument::ParseBlockHeader(head);
  }
  if (header.status == instrument::BlockHeader::kNotBlock) {
    // The rest of the line is what the instrument said instead (its line end ends
    // it). Whatever follows that line (an indefinite block's further lines, say) is
    // left on the connection, which is made anew before its next command.
    std::string rest;
    const std::size_t lf = head.find('\n');
    if (lf == std::string::npos &&
        !m_lines.ReadLine(rest, kMaxAnswerLine, until(m_lines.Deadline())))
      return failed(ReadBackStatus::kBroken);
    result.answer = lf == std::string::npos ? head + rest : head.substr(0, lf);
    while (!result.answer.empty() && result.answer.back() == '\r') result.answer.pop_back();
    if (m_trace) m_trace->LineReceived("5000", result.answer);
    result.status = ReadBackStatus::kNotBlock;
    return result;
  }
  result.length = header.length;
  if (m_trace)
    m_trace->LineReceived("5000", head.substr(0, header.headerBytes) + " <" +
                                      std::to_string(header.length) + " bytes>");
  std::uint64_t left = header.length;
  // Data bytes that came with the header.
  std::string_view early = std::string_view(head).substr(header.headerBytes);
  std::string tail;  // bytes past the data: the line end
  if (early.size() > left) {
    tail = std::string(early.substr(static_cast<std::size_t>(left)));
    early = early.substr(0, static_cast<std::size_t>(left));
  }
  if (!early.empty()) {
    left -= early.size();
    result.received += early.size();
    if (!sink(early.data(), early.size())) {
      result.status = ReadBackStatus::kStopped;
      return result;
    }
  }
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof buffer));
    const std::size_t got = m_lines.ReadSome(buffer, want, until(m_lines.Deadline()));
    if (got == 0) return failed(ReadBackStatus::kBroken);
    left -= got;
    result.received += got;
    if (!sink(buffer, got)) {
      result.status = ReadBackStatus::kStopped;
      return result;
    }
  }
  // The block ends with its line end; anything else means the length was not the
  // instrument's last word (more bytes than it announced).
  std::string end;
  bool surplus = false;  // bytes came behind the line end
  if (!tail.empty()) {
    const std::size_t lf = tail.find('\n');
    end = tail.substr(0, lf);
    if (lf == std::string::npos) {
      std::string rest;
      if (!m_lines.ReadLine(rest, kMaxAnswerLine, until(m_lines.Deadline())))
        return failed(ReadBackStatus::kBroken);
      end += rest;
    } else {
      surplus = lf + 1 < tail.size();
    }
  } else if (!m_lines.ReadLine(end, kMaxAnswerLine, until(m_lines.Deadline()))) {
    return failed(ReadBackStatus::kBroken);
  }
  if (!end.empty() && end != "\r") {
    platform::SetLastSocketError(platform::kWsaEmsgsize);
    result.status = ReadBackStatus::kBroken;
    return result;
  }
  result.status = ReadBackStatus::kRead;
  // Bytes already waiting behind the line end (an unsolicited "0,\"No error\"", say)
  // would be read as the next query's answer: the connection stays out of step.
  if (surplus || m_lines.Readable()) return result;
  m_bMustRenew = false;
  result.inStep = true;
  return result;
}

int CTCPComm::WriteFile(const char* localPath, std::string remotePath) {
  // From here on the state is this call's: a file refused below reads as failed, not
  // as whatever the previous file's transfer left.
  auto job = std::make_shared<BlockJob>();
  m_job = job;
  auto refuse = [this, &job](const std::string& text) {
    job->file.Close();
    job->state = -1;
    job->running = false;
    Fail(instrument::ErrorFailure(text));
    return 0;
  };
  job->localFile = localPath;
  // The file is opened and measured before anything goes to the instrument: a file
  // that cannot be read must not leave a block header without data on the drive.
  if (!job->file.Open(job->localFile) || !platform::FileSize(job->localFile, job->fileSize))
    return refuse("Error: cannot Read From File");
  if (job->fileSize > kMaxBlockFileSize) {
    return refuse("Error: cannot send \"" + job->localFile +
                  "\": a block transfer takes files below 1000000000 bytes only");
  }
  job->dataCommand = instrument::commands::WriteBlockHeader(remotePath, job->fileSize);
  job->host = m_strHostAddress;
  job->timeouts = m_timeouts;
  job->trace = m_trace;
  job->hook = m_blockHook;
  job->report = m_report;
  if (!platform::StartWorker([job] { WriteFileThread(job); })) {
    return refuse("Error: cannot start the transfer of \"" + job->localFile + "\"");
  }
  return platform::WaitForTransferState(job->state, kChannelRepaintPeriodMs) > 0 ? 1 : 0;
}

int CTCPComm::TransferState() const { return m_job ? m_job->state.load() : 0; }

bool CTCPComm::TransferWorkerRunning() const { return m_job && m_job->running.load(); }

void CTCPComm::WriteFileThread(std::shared_ptr<BlockJob> job) {
  // The result is published the moment a failure is known, before it is reported:
  // the user-interface thread then goes back to its event loop, which shows the box
  // the reporter asks for.
  auto finish = [&job](bool ok) {
    job->file.Close();
    if (ok) job->state = 1;
    job->running = false;
  };
  PrepareThreadSockets();
  platform::Socket socket;  // this worker's own data connection
  if (job->timeouts) socket.SetTimeouts(*job->timeouts);
  if (!socket.Create()) {
    job->state = -1;
    instrument::Report(job->report, instrument::ErrorFailure("Error: cannot create socket"));
    return finish(false);
  }
  // The instrument keeps a block only when all its bytes and the line end came; a
  // reset tells it at once that no more will come. Armed from the start, so that
  // whatever ends this connection early (a failure, an interrupt, the end of the
  // process) ends it with a reset, never with an orderly close.
  socket.SetResetOnClose(true);
  if (!socket.Connect(job->host, kCommandPort)) {
    job->state = -1;
    socket.Abort();
    instrument::Report(job->report, instrument::ErrorFailure("Error: cannot Connect"));
    return finish(false);
  }
  RunBlockHook(job->hook, BlockTransferStage::kConnected, socket);
  if (job->trace) job->trace->BlockSent("5000", job->dataCommand, job->fileSize);
  if (!socket.SendAll(job->dataCommand)) {
    job->state = -1;
    instrument::Report(job->report, instrument::SocketFailure());
    socket.Abort();
    instrument::Report(job->report, instrument::ErrorFailure("Error: cannot Send"));
    return finish(false);
  }
  RunBlockHook(job->hook, BlockTransferStage::kBeforeData, socket);

  // A read error, or a file that no longer has the measured size: the block header
  // has promised exactly fileSize bytes, so not one byte more may follow it.
  switch (SendFileChunks(job->file, job->fileSize, socket)) {
    case ChunkSendResult::kSent:
      break;
    case ChunkSendResult::kReadFailed:
    case ChunkSendResult::kCancelled:  // not asked for here
      job->state = -1;
      instrument::Report(job->report, instrument::ErrorFailure("Error File Read"));
      socket.Abort();
      return finish(false);
    case ChunkSendResult::kSendFailed:
      job->state = -1;
      instrument::Report(job->report, instrument::SocketFailure());
      socket.Abort();
      return finish(false);
  }
  RunBlockHook(job->hook, BlockTransferStage::kBeforeTerminator, socket);
  // Without its line end the instrument does not take the block: a failure.
  if (!socket.SendAll("\r\n", 2)) {
    job->state = -1;
    instrument::Report(job->report, instrument::SocketFailure());
    socket.Abort();
    return finish(false);
  }
  job->file.Close();
  // The whole block is out: the connection ends in order.
  socket.SetResetOnClose(false);
  socket.Close();
  finish(true);
}
