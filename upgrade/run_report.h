// What the parts of a run report to the engineer and to the record: a message box, the
// instrument path where a failed transfer stopped, and the run log. The dialog class
// is a run's report; the parts below it (the read-back, the instrument's lock) take
// this instead of the whole dialog, and tests can give them one of their own.
#pragma once

#include <string>

namespace runlog {
class RunLog;
}

namespace upgrade {

class RunReport {
 public:
  // A message box (platform::MB_* flags) with its sound, as the dialog shows it.
  virtual int ShowMessage(const std::string& text, unsigned flags) = 0;
  // The instrument path (as the engineer reads it) where a failed transfer stopped.
  virtual void StoppedAt(const std::string& remotePath) = 0;
  // The run log; null when the run keeps none.
  virtual runlog::RunLog* Log() const = 0;

 protected:
  ~RunReport() = default;
};

}  // namespace upgrade
