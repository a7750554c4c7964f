// The command channel to the instrument's text command port (TCP 5000): command
// lines ended by CR LF, answer lines ended by LF; the mass-memory directory commands;
// and the "mmem:data" block transfer of one file on a connection of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instrument/failure.h"
#include "instrument/file_chunks.h"
#include "instrument/ports.h"
#include "platform/line_channel.h"
#include "platform/socket.h"
#include "runlog/wire_trace.h"

// The pause after the command connection is closed: the instrument needs a moment
// before it takes the next connection. Taken on every Disconnect.
inline constexpr int kDisconnectPauseMs = 100;

// Longest answer line ReadLine accepts; a longer one fails like a broken connection
// ("Message too long.") instead of growing without bound.
inline constexpr std::size_t kMaxAnswerLine = platform::kMaxReplyLine;
// A catalog ("mmem:cat?") lists a whole folder on one line: about 4,000 entries fit in
// 64 KiB, so its answer may be longer.
inline constexpr std::size_t kMaxCatalogLine = 16 * 1024 * 1024;
// The longest answer line that `command` may bring.
std::size_t AnswerLineLimit(const std::string& command);

// The "mmem:data" block header counts its length digits with one decimal digit, so a
// block holds at most 999,999,999 bytes.
inline constexpr std::uint64_t kMaxBlockFileSize = 999999999;
// Bytes the block-transfer worker reads and sends at a time.
inline constexpr std::size_t kBlockChunkSize = kFileChunkSize;

// The points of a block transfer at which the worker calls the channel's test hook.
enum class BlockTransferStage {
  kConnected,         // data connection made, nothing sent yet
  kBeforeData,        // command and header sent, file measured and open, nothing read
  kBeforeTerminator,  // every data byte sent, the closing CR LF not yet
};
// Called on the worker thread at each stage with the worker's data connection, so
// that a test can change the file or break the connection at an exact point.
using BlockTransferHook = std::function<void(BlockTransferStage, platform::Socket&)>;

// How a read-back of a file's content ("mmem:data?") ended.
enum class ReadBackStatus {
  kRead,        // the whole block came, and its line end; every byte went to the sink
  kNoAnswer,    // not one byte came within the bound for the first one
  kNotBlock,    // the answer was no block (an error line): `answer` holds its line
  kStopped,     // the sink wanted no more; the rest of the block is still unread
  kBroken,      // the connection failed or ended within the answer (its socket error
                // is the thread's last one), or the block was not ended by its line end
  kSendFailed,  // the query could not be sent (reported)
  kTooSlow,     // the answer had not come whole by the read-back's deadline as a whole
};
struct ReadBackResult {
  ReadBackStatus status = ReadBackStatus::kBroken;
  std::uint64_t length = 0;    // the block's announced data bytes (kRead, kStopped)
  std::uint64_t received = 0;  // the data bytes that came before the read ended
  std::string answer;          // kNotBlock: the line that came instead (raw bytes)
  // True only when the channel is in step after the read: on the command port, one
  // definite-length block read whole and followed by its line end alone; on FTP, the
  // transfer's final reply taken. Otherwise the channel must be made anew before its
  // next command (a late or surplus answer would be paired with the next query).
  bool inStep = false;
};
// The whole read-back's deadline, when it has one.
using ReadBackDeadline = std::optional<platform::LineChannel::Clock::time_point>;
// Takes the next bytes of a block read back; false to stop reading.
using ReadBackSink = std::function<bool(const char* data, std::size_t size)>;

// Bytes of a read-back block taken from the connection at a time.
inline constexpr std::size_t kReadBackChunk = 32 * 1024;

// How long the queries of a run's channels took, each from its last command line sent
// to the whole answer line read: the network's round trip and the instrument's time to
// answer, as the run met them. Kept by the run that owns it, for the copy's estimate.
using QueryRoundTrips = std::vector<std::chrono::microseconds>;

class CTCPComm {
 public:
  CTCPComm();
  virtual ~CTCPComm();  // closes an open connection, without the pause of Disconnect
  CTCPComm(const CTCPComm&) = delete;
  CTCPComm& operator=(const CTCPComm&) = delete;

  // Command connection.
  bool Connect(std::string host);
  bool Disconnect();
  bool SendCommand(std::string command);
  bool SendString(std::string text);
  bool ReadLine(std::string& line);

  // The instrument's queries on the open command connection, each sent and its one
  // answer line read; false when the exchange failed (reported, unless the connection
  // was closed before). The identity ("*IDN?") and the installed options,
  // the software version among them ("*OPT?").
  bool QueryIdentity(std::string& identity);
  bool QueryOptions(std::string& options);

  // Mass-memory directory commands on the open command connection.
  // The catalog line of `directory` ("mmem:cdir", then "mmem:cat?"); false when the
  // exchange failed (reported, unless the connection was closed before).
  bool ReadCatalog(std::string directory, std::string& catalog);
  int SubdirectoryExists(std::string parent, const char* name);
  int MakeDirectory(std::string parent, const char* name);

  // Reads the file at `remotePath` back from the drive ("mmem:data? \"PATH\"", answered
  // by a definite-length block) on the open command connection, handing its bytes to
  // `sink` as they arrive: a file of any size passes through a bounded buffer. The
  // first byte of the answer is waited for `firstByteMs` at most when given (an
  // instrument that does not know the query stays silent), otherwise for the
  // connection's stall bound; the whole answer by `deadline` when given (kTooSlow
  // after it). Reports nothing except a failed send. Unless the result is `inStep`,
  // the connection may hold unread or late bytes: it refuses every command until it
  // is made anew (Disconnect, Connect).
  ReadBackResult ReadFileBack(const std::string& remotePath, const ReadBackSink& sink,
                              std::optional<int> firstByteMs = std::nullopt,
                              ReadBackDeadline deadline = std::nullopt);
  // True after a read-back that left the connection out of step, until it is made anew.
  // See docs/decisions/0060-command-channel-in-step.md.
  bool MustRenew() const { return m_bMustRenew; }

  // Writes one local file to remotePath as a "mmem:data" definite-length block, on a
  // new connection made by a worker thread. Blocks (repainting) until the worker is
  // done: 1 on success, 0 on failure (reported; a failure of the worker may still be
  // on its way to the reporter).
  int WriteFile(const char* localPath, std::string remotePath);
  // Outcome of the last WriteFile: 0 running, 1 finished, -1 failed.
  int TransferState() const;
  // True while the worker of the last WriteFile still runs. After a failure WriteFile
  // returns as soon as the worker has published -1; the worker then still reports its
  // failure and closes its connection.
  bool TransferWorkerRunning() const;

  // Where this channel's failures go, its block workers' included (on their own
  // threads); none when empty: the channel then fails silently.
  void SetFailureReporter(instrument::FailureReporter report) { m_report = std::move(report); }
  // Where the lines of this channel are traced, its blocks included; none when null.
  void SetTrace(std::shared_ptr<runlog::WireTrace> trace) { m_trace = std::move(trace); }
  // Where the round trip of every answered query of this channel is added (see
  // QueryRoundTrips); none when null. A read-back's block is a transfer, not a query:
  // it is not added.
  void SetRoundTrips(std::shared_ptr<QueryRoundTrips> roundTrips) {
    m_roundTrips = std::move(roundTrips);
  }
  // The wait bounds of this channel's sockets (the command connection and the block
  // worker's data connection); its run's. Unset: those of the thread's run, else the
  // process default.
  void SetTimeouts(const platform::Timeouts& timeouts);
  // For tests: the hook the workers of this channel's later WriteFiles call at each
  // stage of their block; none (the default) when empty. A worker keeps the hook it
  // started with.
  void SetBlockTransferHook(BlockTransferHook hook) { m_blockHook = std::move(hook); }

  bool m_bConnected = false;
  // The instrument address Connect was last asked to connect to: the block-transfer
  // worker of this channel opens its data connection to this address.
  std::string m_strHostAddress;

 private:
  struct BlockJob;  // what the worker of one WriteFile owns (shared with this object)
  // The worker of WriteFile: sends one block on a data connection of its own. It
  // touches only its job, never the CTCPComm object, which may be gone by then.
  static void WriteFileThread(std::shared_ptr<BlockJob> job);
  void Fail(const instrument::Failure& failure) const;
  // Sends `command` and reads its answer line.
  bool Query(const std::string& command, std::string& answer);
  platform::Socket m_sockCommand;
  // Set by a read-back that left the connection out of step; cleared when it is
  // closed. While set, no command is sent on it.
  bool m_bMustRenew = false;
  platform::LineChannel m_lines{m_sockCommand};  // the answers on m_sockCommand
  std::size_t m_nAnswerLimit = kMaxAnswerLine;   // for the answer to the last command
  std::shared_ptr<BlockJob> m_job;
  std::shared_ptr<runlog::WireTrace> m_trace;
  std::shared_ptr<QueryRoundTrips> m_roundTrips;
  // When the last command line went out, until its answer line has come.
  std::optional<platform::LineChannel::Clock::time_point> m_queryStart;
  std::optional<platform::Timeouts> m_timeouts;
  BlockTransferHook m_blockHook;
  instrument::FailureReporter m_report;
};

