// A log file, appended to and flushed line by line. It is opened at the first line,
// so a program that never runs an upgrade leaves no file behind; of several
// candidate paths the first that can be opened for appending is taken (its folder is
// made when missing).
//
// A log must never stop an upgrade, but it must not fail in silence either: when no
// candidate can be opened, or a line cannot be written whole (a full disk, a short
// write, a failed flush), the sink stops writing and reports it once, naming the file
// and the system's reason. The later lines are dropped: a log that goes on after a
// hole would read as whole to whoever gets it. The report goes to the handler set
// with SetFailureReport, or, when none is set, waits for TakeFailureReport.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "runlog/line_sink.h"

namespace runlog {

class FileSink : public LineSink {
 public:
  explicit FileSink(std::vector<std::string> candidates);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  void WriteLine(const std::string& line) override;
  std::string TakeFailureReport() override;
  // The file the lines go to; "" before the first line or when none could be opened.
  std::string Path() const;
  // Opens the file now (normally the first line does); false when none could be.
  bool Open();

  // Receives the report, once, on the thread whose write failed: one line such as
  //   the log "/var/log/qv/a.log" cannot be written: No space left on device
  // It is called with the sink's lock held and must not write to this sink. Set after
  // a failure it is called at once; nullptr takes it away (the call returns once no
  // report is being delivered).
  using FailureReport = std::function<void(const std::string& text)>;
  void SetFailureReport(FailureReport report);

 private:
  bool OpenLocked();  // callers hold mutex_
  void FailLocked(std::string text);

  mutable std::mutex mutex_;
  std::vector<std::string> candidates_;
  bool tried_ = false;
  std::string path_;
  std::FILE* file_ = nullptr;
  std::string failure_;       // "" while the log is whole
  bool failureTaken_ = false;  // reported (or taken) already
  FailureReport report_;
};

}  // namespace runlog
