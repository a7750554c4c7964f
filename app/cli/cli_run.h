// One run of qvupgrade-cli: the Copy command of the dialog on a terminal view, and
// the exit status that tells a script how it went.
#pragma once

#include <ostream>

#include "app/cli/cli_options.h"

namespace cli {

// Exit statuses of a run (usage errors are 2, decided before a run starts).
inline constexpr int kExitCompleted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// The upgrade completed, but a message box reported an error on the way (a catalog
// query that failed during the tree transfer, after which the folder was made
// anyway): the engineer saw an error, so a script must not read a clean run.
inline constexpr int kExitCompletedWithErrors = 3;

// The exit status of a run that completed or not, after `errorBoxes` error boxes.
int ExitStatus(bool completed, int errorBoxes);

// Runs the checks and the upgrade as the Copy button does, with status lines on
// `out` and message boxes on `err` (a progress bar on `err` when `drawProgress`),
// and returns the exit status. The calling thread plays the user-interface thread.
int RunCopy(const Options& options, std::ostream& out, std::ostream& err, bool drawProgress);

}  // namespace cli
