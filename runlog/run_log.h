// The log of upgrade runs: a record an engineer can send to support, and the one
// place that says which instrument got which package. Every event is one line,
// written and flushed as it happens (a run that hangs still leaves its log up to the
// hang): a UTC time stamp, a word that says what the line is, and the text, with line
// breaks inside it written as \n.
//
// One RunLog serves one front end: the dialog writes every Copy into it as a run of
// its own, the terminal front end its one run. It is thread-safe: transfer workers
// write their message boxes and block headers into it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runlog/line_sink.h"
#include "runlog/wire_trace.h"

namespace runlog {

// Whether the instrument holds what was sent, as a check after the write found it.
struct Verification {
  bool matches = false;
  std::string detail;  // what was compared, or what differed
};

// One file of the package as the run sent it (or tried to).
struct FileRecord {
  std::string localPath;
  std::string remotePath;
  std::uint64_t bytes = 0;
  std::chrono::milliseconds time{0};
  bool sent = false;
};

// Formats one event line from its parts; pure, for the tests and for RunLog.
std::string FormatLine(std::chrono::system_clock::time_point when, std::string_view tag,
                       std::string_view text);
// The icon of a message box as a word: "stop", "question", "warning", "information",
// or "none".
std::string IconName(unsigned flags);
// "1,234,567": figures of bytes with their thousands apart, as they read in a log.
std::string GroupedDigits(std::uint64_t value);
// The same for a signed value: "-1,000".
std::string SignedGroupedDigits(std::int64_t value);
// "12.3": a non-negative value rounded to tenths, in whole-number arithmetic, so that no
// locale can turn the point into a comma (seconds and milliseconds in reports and
// the JSON document).
std::string Tenths(double value);

// The longest line the wire trace keeps whole. A catalog answer lists every entry of a
// folder on one line; a folder of 100,000 entries would put megabytes into the log
// for each read-back. A longer line is kept as its first kTraceLineBytes bytes and its
// length: "... [123,456 bytes]".
inline constexpr std::size_t kTraceLineBytes = 4096;

// What the last run put on record, in brief: for a summary of many runs.
struct RunFacts {
  std::string address;
  std::string identity;     // the "*IDN?" answer; "" when none came
  std::string optionsLine;  // the "*OPT?" answer the version was read from
  std::optional<int> versionNumber;
  // The drive's figures as the catalog gave them (unsigned, as the checks take them).
  // As the instrument's catalog wrote them, signed.
  std::optional<std::int64_t> usedBytes;
  std::optional<std::int64_t> freeBytes;
  int filesSent = 0;
  std::uint64_t bytesSent = 0;
  std::string firstErrorBox;  // the text of the first box that was no information
  std::optional<bool> completed;  // set by EndRun
  bool interrupted = false;        // the run ended because the program was asked to stop
  std::chrono::milliseconds time{0};  // from BeginRun to EndRun
};

// How a run ended: it completed; it stopped at a failure; or the program was asked to
// stop (Ctrl+C, a termination request, the end of the session) and the run ended
// there, in order. A check (the Copy's checks alone, nothing written) ends ready or
// refused, or interrupted.
enum class RunOutcome { kCompleted, kFailed, kInterrupted, kReady, kRefused };
// The word the log gives the outcome: "completed", "FAILED", "interrupted", "ready",
// "REFUSED".
const char* OutcomeWord(RunOutcome outcome);

class RunLog : public WireTrace {
 public:
  // `frontEnd` names the program that runs ("dialog", "cli"). The log keeps its sink
  // for as long as anyone (a transfer worker's trace too) holds the log.
  RunLog(std::shared_ptr<LineSink> sink, std::string frontEnd);
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // --trace: the channels given this log as their WireTrace write every line.
  void SetTraceEnabled(bool enabled);
  bool TraceEnabled() const;

  // A run: its start (the tool's version and the OS with it) and its end (the
  // outcome and the time the run took).
  void BeginRun();
  void EndRun(RunOutcome outcome);
  void EndRun(bool completed) { EndRun(completed ? RunOutcome::kCompleted : RunOutcome::kFailed); }

  void Address(const std::string& address);
  void Identity(const std::string& idnLine);
  // The version number the checks use, with the "*OPT?" answer it was read from.
  void SoftwareVersion(const std::string& optionsLine, int versionNumber);
  // The figures as the catalog wrote them (logged as their texts `usedText` and
  // `freeText` when given, else as the 64-bit values; the values kept in the facts for
  // the run's record), and as the checks read them (32 bits), said beside them where
  // the checks read another figure.
  void Drive(std::int32_t usedBytes, std::int32_t freeBytes, std::int64_t usedAsGiven,
             std::int64_t freeAsGiven, const std::string& usedText = "",
             const std::string& freeText = "");
  void Modules(const std::vector<std::string>& ticked);
  void Package(const std::string& folder, int files, double bytes);
  void Status(const std::string& line);
  void MessageBox(const std::string& caption, unsigned flags, const std::string& text);
  void File(const FileRecord& file);
  // What the read-back after the write found for one file.
  void Verified(const std::string& remotePath, const Verification& result);
  // Anything else a run wants on record.
  void Note(const std::string& text);
  // The last run's facts (since its BeginRun).
  RunFacts Facts() const;
  // Once after the log stopped being writable, one line naming the file and the
  // reason (see FileSink); "" otherwise.
  std::string TakeWriteFailure();

  // WireTrace (written only while the trace is enabled).
  void LineSent(std::string_view channel, std::string_view line) override;
  void LineReceived(std::string_view channel, std::string_view line) override;
  void BlockSent(std::string_view channel, std::string_view header,
                 std::uint64_t dataBytes) override;

 private:
  void Write(std::string_view tag, std::string_view text);

  mutable std::mutex mutex_;
  const std::shared_ptr<LineSink> sink_;
  const std::string frontEnd_;
  bool trace_ = false;
  std::chrono::steady_clock::time_point runStarted_{};
  RunFacts facts_;
};

}  // namespace runlog
