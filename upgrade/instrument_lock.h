// One run per instrument on this PC. Two runs that write to one drive at once would
// interleave their files and folders (the drive takes whatever arrives on any
// connection), so a run holds a lock named after the instrument's address for as long
// as it talks to it, and a second run for the same address, from another process or
// from another run of this one (a batch), is refused before it connects.
// See docs/decisions/0024-instrument-lock.md.
#pragma once

#include <string>

#include "platform/instance_lock.h"
#include "upgrade/run_report.h"

namespace upgrade {

// The lock of runs on the instrument at `address` (dotted decimal): the program's name
// and the address, e.g. "QVUpgrade-127.0.0.5".
std::string InstrumentLockName(const std::string& address);

// The stop box of a refused run.
std::string InstrumentBusyText(const std::string& address);

// The stop box of a run whose lock could not be taken for another reason than a
// holder (`where` and `reason` as the lock reports them).
std::string InstrumentLockFailedText(const std::string& address, const std::string& where,
                                     const std::string& reason);

// Takes the lock of the instrument at `address` into `lock`. False, after the stop box
// (shown through `report`), when another run has it, and when the lock could not be
// taken at all (the system refused a socket, no handle left): a run never goes on
// unguarded.
bool HoldInstrument(const std::string& address, RunReport& report,
                    platform::InstanceLock& lock);

}  // namespace upgrade
