// Where the lines of a run log go. A sink takes whole lines (without their line
// end) and must have them on their way before WriteLine returns: a log is read most
// when a run went wrong, and the lines of a run that hangs or crashes count most.
#pragma once

#include <string>

namespace runlog {

class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void WriteLine(const std::string& line) = 0;
  // Once after the sink stopped being writable: one line that says which file and
  // why; "" otherwise, and on every later call.
  virtual std::string TakeFailureReport() { return ""; }
};

// A log kept only for the facts of its run (RunLog::Facts): its lines go nowhere.
class NullSink : public LineSink {
 public:
  void WriteLine(const std::string&) override {}
};

}  // namespace runlog
