// A UI host in front of another that writes every message box it is asked for into
// a run log, then has the inner host show it. The boxes that reach the user through
// the host (the application's boxes, socket errors, the transfer workers' boxes from
// their own threads) are thereby all on record; the dialog's own boxes are logged by
// the dialog.
#pragma once

#include "platform/ui.h"
#include "runlog/run_log.h"

namespace runlog {

class LoggingUiHost : public platform::UiHost {
 public:
  LoggingUiHost(platform::UiHost& inner, RunLog& log) : inner_(inner), log_(log) {}

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  void Beep(unsigned type) override { inner_.Beep(type); }
  void BeginWaitCursor() override { inner_.BeginWaitCursor(); }
  void EndWaitCursor() override { inner_.EndWaitCursor(); }
  void Repaint() override { inner_.Repaint(); }

 private:
  platform::UiHost& inner_;
  RunLog& log_;
};

// Installs a LoggingUiHost in front of the installed host for the life of the
// object, and puts the previous one back afterwards.
class ScopedLoggingUiHost {
 public:
  explicit ScopedLoggingUiHost(RunLog& log);
  ~ScopedLoggingUiHost();
  ScopedLoggingUiHost(const ScopedLoggingUiHost&) = delete;
  ScopedLoggingUiHost& operator=(const ScopedLoggingUiHost&) = delete;

 private:
  LoggingUiHost host_;
  platform::UiHost* previous_;
};

}  // namespace runlog
