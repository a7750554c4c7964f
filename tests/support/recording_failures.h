// A failure reporter for tests of the instrument's clients: records every failure a
// channel reports, in order and from any thread (its workers' too). Held, it keeps
// the reporting thread waiting until Dismiss, as a user who has not yet closed the
// box would.
#pragma once

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "instrument/failure.h"
#include "tests/support/test_helpers.h"

namespace testing_support {

// A failure as the user is told it: a plain error or a socket error, and its text.
struct Reported {
  instrument::Failure::Kind kind;
  std::string text;
  bool operator==(const Reported&) const = default;
};
inline void PrintTo(const Reported& r, std::ostream* os) {
  *os << (r.kind == instrument::Failure::Kind::kSocketError ? "socket error: " : "error: ")
      << r.text;
}
// A failure worded by the client.
inline std::vector<Reported> ErrorReport(const std::string& text) {
  return {{instrument::Failure::Kind::kError, text}};
}
// The thread's socket error, with its text.
inline std::vector<Reported> SocketErrorReport(const std::string& text) {
  return {{instrument::Failure::Kind::kSocketError, text}};
}

class RecordingFailures {
 public:
  struct Held {};
  RecordingFailures() = default;
  explicit RecordingFailures(Held) : dismissed_(false) {}
  // Waits until no reporting thread is held any longer.
  ~RecordingFailures() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return held_ == 0; });
  }
  RecordingFailures(const RecordingFailures&) = delete;
  RecordingFailures& operator=(const RecordingFailures&) = delete;

  // The reporter to give a channel; this object must outlive the channel's workers.
  instrument::FailureReporter Reporter() {
    return [this](const instrument::Failure& failure) {
      std::unique_lock<std::mutex> lock(mutex_);
      failures_.push_back(failure);
      ++held_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return dismissed_; });
      --held_;
      changed_.notify_all();
    };
  }
  void Dismiss() {
    std::lock_guard<std::mutex> lock(mutex_);
    dismissed_ = true;
    changed_.notify_all();
  }

  std::vector<instrument::Failure> Failures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
  }
  std::vector<Reported> Reports() const {
    std::vector<Reported> reports;
    for (const auto& f : Failures()) reports.push_back({f.kind, f.text});
    return reports;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& f : Failures()) texts.push_back(f.text);
    return texts;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.clear();
  }
  // Waits (bounded) until at least `count` failures have come.
  bool AwaitCount(std::size_t count) const {
    return WaitUntil([&] { return Failures().size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<instrument::Failure> failures_;
  bool dismissed_ = true;
  int held_ = 0;
};

}  // namespace testing_support
