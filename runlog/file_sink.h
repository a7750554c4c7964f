// A log file, appended to and flushed line by line. It is opened at the first line,
// so a program that never runs an upgrade leaves no file behind; of several
// candidate paths the first that can be opened for appending is taken (its folder is
// made when missing). When none can be opened the lines are dropped: a log must
// never stop an upgrade.
#pragma once

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "runlog/line_sink.h"

namespace runlog {

class FileSink : public LineSink {
 public:
  explicit FileSink(std::vector<std::string> candidates);
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  void WriteLine(const std::string& line) override;
  // The file the lines go to; "" before the first line or when none could be opened.
  std::string Path() const;
  // Opens the file now (normally the first line does); false when none could be.
  bool Open();

 private:
  bool OpenLocked();  // callers hold mutex_

  mutable std::mutex mutex_;
  std::vector<std::string> candidates_;
  bool tried_ = false;
  std::string path_;
  std::ofstream file_;
};

}  // namespace runlog
