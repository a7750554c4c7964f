/*
 * Opens the first candidate path that can be appended to, lazily and under mutex_, and flushes
 * each line as it is written. The first failure, whether of the open or of a write, is stored in
 * failure_ and ends all writing. That failure is handed over once: to report_ if one is set,
 * either when it happens or when SetFailureReport installs a handler later; otherwise to the first
 * TakeFailureReport. failureTaken_ keeps it from being delivered twice.
 */
#include "runlog/file_sink.h"

#include <cerrno>
#include <system_error>

#include "platform/files.h"

namespace runlog {
namespace {

std::string SystemReason(int error) {
  return error != 0 ? std::generic_category().message(error) : "unknown error";
}

std::string CannotWrite(const std::string& path, const std::string& reason) {
  return "the log \"" + path + "\" cannot be written: " + reason;
}

}  // namespace

FileSink::FileSink(std::vector<std::string> candidates) : candidates_(std::move(candidates)) {}

FileSink::~FileSink() {
  if (file_ != nullptr) std::fclose(file_);
}

bool FileSink::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  return OpenLocked();
}

bool FileSink::OpenLocked() {
  // Only one attempt is ever made, so after a failed open every later call returns false at once
  // without trying again.
  if (tried_) return file_ != nullptr;
  tried_ = true;
  std::string failures;
  for (const std::string& candidate : candidates_) {
    if (candidate.empty()) continue;
    file_ = platform::OpenForAppending(candidate);
    if (file_ != nullptr) {
      path_ = candidate;
      return true;
    }
    // errno is read right after the failed open, before another call can change it; 0 becomes
    // "unknown error".
    const std::string reason = SystemReason(errno);
    // With two failing candidates a and b this builds: the log "a" cannot be written: X; nor "b":
    // Y.
    failures += failures.empty() ? CannotWrite(candidate, reason)
                                 : "; nor \"" + candidate + "\": " + reason;
  }
  FailLocked(failures.empty() ? "no place is known for the log" : failures);
  return false;
}

void FileSink::FailLocked(std::string text) {
  if (!failure_.empty()) return;
  failure_ = std::move(text);
  if (report_) {
    failureTaken_ = true;
    report_(failure_);
  }
}

void FileSink::WriteLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!OpenLocked() || !failure_.empty()) return;
  const std::string text = line + '\n';
  // errno is cleared so that a value left by an earlier call is not blamed on this write.
  errno = 0;
  const std::size_t written = std::fwrite(text.data(), 1, text.size(), file_);
  int error = errno;
  // The line must be on its way before WriteLine returns; a full disk often shows
  // only here, when the buffer is handed to the system.
  const bool flushed = std::fflush(file_) == 0;
  if (!flushed && error == 0) error = errno;
  if (written == text.size() && flushed) return;
  std::string reason = SystemReason(error);
  // A short write that left no errno is described by its byte counts instead.
  if (error == 0 && written != text.size())
    reason = "only " + std::to_string(written) + " of " + std::to_string(text.size()) +
             " bytes of a line were taken";
  FailLocked(CannotWrite(path_, reason));
}

std::string FileSink::TakeFailureReport() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failure_.empty() || failureTaken_) return "";
  failureTaken_ = true;
  return failure_;
}

void FileSink::SetFailureReport(FailureReport report) {
  std::lock_guard<std::mutex> lock(mutex_);
  report_ = std::move(report);
  if (report_ && !failure_.empty() && !failureTaken_) {
    failureTaken_ = true;
    report_(failure_);
  }
}

std::string FileSink::Path() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

}  // namespace runlog
