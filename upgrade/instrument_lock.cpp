/*
 * Builds the per-address lock name and the two stop texts. HoldInstrument takes the lock and shows
 * the matching stop box through the report when the lock is not held.
 */
#include "upgrade/instrument_lock.h"

#include "platform/ui.h"
#include "upgrade/application_name.h"

namespace upgrade {

std::string InstrumentLockName(const std::string& address) {
  return std::string(kApplicationName) + "-" + address;
}

std::string InstrumentBusyText(const std::string& address) {
  return "Another upgrade of the QV at " + address +
         " is running on this PC.\n\nWait until it has ended, then try again.";
}

std::string InstrumentLockFailedText(const std::string& address, const std::string& where,
                                     const std::string& reason) {
  return "The QV at " + address + " cannot be locked against other upgrades from this PC (" +
         where + ": " + reason +
         ").\n\nThe upgrade does not start without the lock; nothing was sent to the QV.";
}

bool HoldInstrument(const std::string& address, RunReport& report,
                    platform::InstanceLock& lock) {
  lock = platform::InstanceLock::TryAcquire(InstrumentLockName(address));
  // Only kHeld lets the run go on. kBusy gets the wait-and-try-again box, and every other state
  // gets the box saying where and why the lock failed.
  switch (lock.state()) {
    case platform::InstanceLock::State::kHeld:
      return true;
    case platform::InstanceLock::State::kBusy:
      report.ShowMessage(InstrumentBusyText(address), platform::MB_ICONHAND);
      return false;
    default:
      // Unguarded, a second run could write the drive at the same time as this one;
      // the run does not start.
      report.ShowMessage(InstrumentLockFailedText(address, lock.Where(), lock.Reason()),
                         platform::MB_ICONHAND);
      return false;
  }
}

}  // namespace upgrade
