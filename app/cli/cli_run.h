// One run of qvupgrade-cli: the Copy command of the dialog on a terminal view, and
// the exit status that tells a script how it went.
#pragma once

#include <iostream>
#include <ostream>
#include <string>

#include "app/cli/cli_batch.h"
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
// With --check the checks alone, then the report of FormatCheckReport on `out`;
// with --json the document goes to `document` ("-") or its file at the end.
int RunCopy(const Options& options, std::ostream& out, std::ostream& err, bool drawProgress,
            std::ostream& document = std::cout);

// What a single --check prints: the instrument's address, identity, version and
// drive, what the copy would send with its estimate, and the verdict. Pure.
std::string FormatCheckReport(const BatchRow& row);

}  // namespace cli
