#include "upgrade/instrument_lock.h"

#include "platform/ui.h"
#include "runlog/run_log.h"
#include "upgrade/application_name.h"

namespace upgrade {

std::string InstrumentLockName(const std::string& address) {
  return std::string(kApplicationName) + "-" + address;
}

std::string InstrumentBusyText(const std::string& address) {
  return "Another upgrade of the QV at " + address +
         " is running on this PC.\n\nWait until it has ended, then try again.";
}

bool HoldInstrument(const std::string& address, RunReport& report,
                    platform::InstanceLock& lock) {
  lock = platform::InstanceLock::TryAcquire(InstrumentLockName(address));
  switch (lock.state()) {
    case platform::InstanceLock::State::kHeld:
      return true;
    case platform::InstanceLock::State::kBusy:
      report.ShowMessage(InstrumentBusyText(address), platform::MB_ICONHAND);
      return false;
    default:
      if (runlog::RunLog* log = report.Log())
        log->Note("no lock on the instrument (" + lock.Where() + ": " + lock.Reason() +
                  "); the run goes on unguarded");
      return true;
  }
}

}  // namespace upgrade
