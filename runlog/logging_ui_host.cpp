#include "runlog/logging_ui_host.h"

namespace runlog {

int LoggingUiHost::MessageBox(const std::string& text, const std::string& caption,
                              unsigned flags) {
  // On record before it is shown: a box the user leaves open still counts.
  log_.MessageBox(caption, flags, text);
  return inner_.MessageBox(text, caption, flags);
}

ScopedLoggingUiHost::ScopedLoggingUiHost(RunLog& log)
    : host_(platform::Ui(), log), previous_(platform::SetUiHost(&host_)) {}

ScopedLoggingUiHost::~ScopedLoggingUiHost() { platform::SetUiHost(previous_); }

}  // namespace runlog
