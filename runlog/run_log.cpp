/*
 * Formats timestamped, tagged one-line events and writes them to a LineSink. Alongside, it
 * collects the facts of the current run in a RunFacts, which Facts returns as a copy. Every event
 * passes through Write, which holds mutex_ around the formatting and the sink. Methods that also
 * record a fact update facts_ in a scope of their own and release mutex_ before calling Write,
 * because std::mutex is not recursive. BeginRun resets the facts and the start time that EndRun
 * measures against. Trace lines are written only while tracing is enabled.
 */
#include "runlog/run_log.h"

#include <cstdio>
#include <ctime>

#include "platform/control_escape.h"
#include "platform/os_version.h"
#include "platform/ui.h"
#include "qv_version.h"

namespace runlog {
namespace {

// Line breaks and other control characters inside a text would split one event over
// several lines of the log, or hide part of it: they are written out.
std::string OneLine(std::string_view text) {
  return platform::EscapeControls(text, platform::ControlEscape::kRecord);
}

// A traced line, shortened to kTraceLineBytes when longer.
std::string TraceText(std::string_view line) {
  // If kTraceLineBytes were 200, a 300-byte line would become its first 200 bytes followed by "...
  // [300 bytes]"; the figure is always the full length.
  if (line.size() <= kTraceLineBytes) return std::string(line);
  return std::string(line.substr(0, kTraceLineBytes)) + "... [" + GroupedDigits(line.size()) +
         " bytes]";
}

}  // namespace

std::string FormatLine(std::chrono::system_clock::time_point when, std::string_view tag,
                       std::string_view text) {
  using namespace std::chrono;
  // The calendar is worked out here rather than with gmtime, whose result buffer is
  // one for the whole process: several runs of a batch log at the same time.
  const auto day = floor<days>(when);
  // Splits the time into days since the epoch, read as a civil date, and the rest of that day,
  // read as hours to milliseconds; both are in UTC, hence the Z.
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> time{duration_cast<milliseconds>(when - day)};
  char stamp[96];
  // Every field is zero-padded, so hour 9 prints as 09 and 42 milliseconds as .042.
  std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  std::string line = stamp;
  line += ' ';
  line += tag;
  // Tags are padded to eight characters so that the texts line up: "run" gets five spaces plus the
  // separating one; a longer tag is kept whole and shifts its text.
  if (tag.size() < 8) line.append(8 - tag.size(), ' ');
  line += ' ';
  line += OneLine(text);
  return line;
}

std::string IconName(unsigned flags) {
  // Only the icon bits are compared, so a box with none of the four icons reads "none".
  switch (flags & platform::MB_ICONMASK) {
    case platform::MB_ICONHAND: return "stop";
    case platform::MB_ICONQUESTION: return "question";
    case platform::MB_ICONEXCLAMATION: return "warning";
    case platform::MB_ICONINFORMATION: return "information";
    default: return "none";
  }
}

std::string GroupedDigits(std::uint64_t value) {
  std::string digits = std::to_string(value);
  // Inserts commas from the right: 1234567 becomes "1234,567", then "1,234,567"; values under 1000
  // are left as they are.
  for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
  return digits;
}

std::string SignedGroupedDigits(std::int64_t value) {
  // The magnitude in unsigned arithmetic: the lowest value has no positive twin.
  const auto magnitude =
      value < 0 ? 0ull - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // -1234567 gives "-1,234,567".
  return (value < 0 ? "-" : "") + GroupedDigits(magnitude);
}

std::string Tenths(double value) {
  // Rounds half up to whole tenths: 2.96 gives 30.1, truncated to 30, printed "3.0".
  const long long tenths = static_cast<long long>(value * 10.0 + 0.5);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

RunLog::RunLog(std::shared_ptr<LineSink> sink, std::string frontEnd)
    : sink_(std::move(sink)), frontEnd_(std::move(frontEnd)) {}

void RunLog::SetTraceEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  trace_ = enabled;
}

bool RunLog::TraceEnabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return trace_;
}

void RunLog::Write(std::string_view tag, std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The lock covers the clock read and the sink, so lines from several threads never interleave
  // and appear in the order of their timestamps.
  sink_->WriteLine(FormatLine(std::chrono::system_clock::now(), tag, text));
}

void RunLog::BeginRun() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The steady clock keeps EndRun's duration free of changes to the wall clock.
    runStarted_ = std::chrono::steady_clock::now();
    facts_ = RunFacts{};
  }
  // Every run opens with the tool version, the front end given to the constructor and the
  // operating system.
  Write("run", std::string("started: QVUpgrade ") + kToolVersion + " (" + frontEnd_ + ")");
  Write("os", platform::OsDescription());
}

const char* OutcomeWord(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kCompleted: return "completed";
    case RunOutcome::kInterrupted: return "interrupted";
    case RunOutcome::kReady: return "ready";
    case RunOutcome::kRefused: return "REFUSED";
    // Any outcome not listed is written as "FAILED".
    default: return "FAILED";
  }
}

void RunLog::EndRun(RunOutcome outcome) {
  std::chrono::steady_clock::time_point started;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    started = runStarted_;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  const auto ms = elapsed.count();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both flags stay false for ready, refused and any failure.
    facts_.completed = outcome == RunOutcome::kCompleted;
    facts_.interrupted = outcome == RunOutcome::kInterrupted;
    facts_.time = elapsed;
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%lld.%03lld s", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  Write("run", std::string(OutcomeWord(outcome)) + " after " + seconds);
}

void RunLog::Address(const std::string& address) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    facts_.address = address;
  }
  Write("address", address);
}

void RunLog::Identity(const std::string& idnLine) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    facts_.identity = idnLine;
  }
  Write("identity", idnLine);
}

RunFacts RunLog::Facts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return facts_;
}

void RunLog::SoftwareVersion(const std::string& optionsLine, int versionNumber) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    facts_.optionsLine = optionsLine;
    facts_.versionNumber = versionNumber;
  }
  Write("version", std::to_string(versionNumber) + ", from the options: " + optionsLine);
}

namespace {

// A figure of the instrument as it wrote it: a sign and decimal digits grouped by
// thousands (however many digits: a figure past 64 bits is not cut), anything else
// quoted (the log writes control characters out in every line it writes).
std::string FigureAsGiven(const std::string& text, std::int64_t value) {
  // With no text, the value itself is grouped.
  if (text.empty()) return SignedGroupedDigits(value);
  std::size_t digits = text[0] == '-' || text[0] == '+' ? 1 : 0;
  const std::string sign = text.substr(0, digits);
  const std::string rest = text.substr(digits);
  // A lone sign, or any character other than a digit after the sign, keeps the whole text in
  // quotes, as with 12a.
  if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos)
    return "\"" + text + "\"";
  std::string grouped;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // A comma goes before each digit that leaves a multiple of three digits after it: "+12345"
    // gives "+12,345"; leading zeros stay, so "0012" gives "0,012".
    if (i > 0 && (rest.size() - i) % 3 == 0) grouped += ',';
    grouped += rest[i];
  }
  return sign + grouped;
}

}  // namespace

void RunLog::Drive(std::int32_t usedBytes, std::int32_t freeBytes, std::int64_t usedAsGiven,
                   std::int64_t freeAsGiven, const std::string& usedText,
                   const std::string& freeText) {
  // As the checks compare them: free bytes unsigned, the size a 32-bit sum.
  const auto used = static_cast<std::uint32_t>(usedBytes);
  const auto free = static_cast<std::uint32_t>(freeBytes);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The facts keep the figures as the instrument gave them, not the 32-bit readings.
    facts_.usedBytes = usedAsGiven;
    facts_.freeBytes = freeAsGiven;
  }
  const std::string usedGiven = FigureAsGiven(usedText, usedAsGiven);
  const std::string freeGiven = FigureAsGiven(freeText, freeAsGiven);
  std::string checked;
  // A note is added only where a figure as given differs from its checked reading: with freeBytes
  // -1 and free given as "-1", the line ends "(the checks read free as 4,294,967,295)".
  if (usedGiven != GroupedDigits(used)) checked += "used as " + GroupedDigits(used);
  if (freeGiven != GroupedDigits(free))
    checked += (checked.empty() ? "" : ", ") + std::string("free as ") + GroupedDigits(free);
  // The size wraps modulo 2^32: used 4,294,967,000 plus free 1,000 gives 704.
  Write("drive", "used " + usedGiven + " bytes, free " + freeGiven + " bytes, size " +
                     GroupedDigits(static_cast<std::uint32_t>(used + free)) + " bytes" +
                     (checked.empty() ? "" : " (the checks read " + checked + ")"));
}

void RunLog::Modules(const std::vector<std::string>& ticked) {
  std::string text;
  // Names are joined with ", "; an empty list is written "none ticked".
  for (const std::string& name : ticked) text += (text.empty() ? "" : ", ") + name;
  Write("modules", text.empty() ? "none ticked" : text);
}

void RunLog::Package(const std::string& folder, int files, double bytes) {
  // bytes is truncated to a whole number before grouping, and a single file reads "1 file".
  Write("package", folder + ": " + std::to_string(files) + (files == 1 ? " file, " : " files, ") +
                       GroupedDigits(static_cast<std::uint64_t>(bytes)) + " bytes");
}

void RunLog::Status(const std::string& line) { Write("status", line); }

void RunLog::MessageBox(const std::string& caption, unsigned flags, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first box whose icon is not information is kept, including a box with no icon;
    // later boxes are still logged.
    if ((flags & platform::MB_ICONMASK) != platform::MB_ICONINFORMATION && facts_.firstErrorBox.empty())
      facts_.firstErrorBox = text;
  }
  Write("box", "[" + IconName(flags) + "] " + caption + ": " + text);
}

void RunLog::File(const FileRecord& file) {
  // Only sent files add to filesSent and bytesSent, but every file is logged, an unsent one marked
  // NOT SENT.
  if (file.sent) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++facts_.filesSent;
    facts_.bytesSent += file.bytes;
  }
  std::string text = file.remotePath + " <- " + file.localPath + ", " +
                     GroupedDigits(file.bytes) + " bytes, " + std::to_string(file.time.count()) +
                     " ms, " + (file.sent ? "sent" : "NOT SENT");
  Write("file", text);
}

void RunLog::Verified(const std::string& remotePath, const Verification& result) {
  Write("verify", remotePath + ": " + (result.matches ? "held as sent" : "DIFFERS") +
                      (result.detail.empty() ? "" : " (" + result.detail + ")"));
}

void RunLog::Note(const std::string& text) { Write("note", text); }

// The sink decides what is returned: FileSink gives its report once, then "".
std::string RunLog::TakeWriteFailure() { return sink_->TakeFailureReport(); }

void RunLog::LineSent(std::string_view channel, std::string_view line) {
  // Each trace method checks the flag first, so with tracing off no text is built.
  if (!TraceEnabled()) return;
  // A log travels to support: a password stays out of it.
  if (line.substr(0, 5) == "PASS ") line = "PASS ****";
  Write("sent", std::string(channel) + " " + TraceText(line));
}

void RunLog::LineReceived(std::string_view channel, std::string_view line) {
  if (!TraceEnabled()) return;
  Write("received", std::string(channel) + " " + TraceText(line));
}

void RunLog::BlockSent(std::string_view channel, std::string_view header, std::uint64_t dataBytes) {
  if (!TraceEnabled()) return;
  // Only the header and the count of data bytes are written, never the data itself.
  Write("sent", std::string(channel) + " " + std::string(header) + " <" + GroupedDigits(dataBytes) +
                    " data bytes> CR LF");
}

}  // namespace runlog
