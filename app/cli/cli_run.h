// One run of qvupgrade-cli for one instrument: the Copy command of the dialog on a
// terminal view, ending in the exit status (run_results.h) that tells a script how it
// went.
#pragma once

#include <iostream>
#include <ostream>
#include <string>

#include "app/cli/cli_options.h"

namespace cli {

// Runs the checks and the upgrade as the Copy button does, with status lines on
// `out` and message boxes on `err` (a progress bar on `err` when `drawProgress`),
// and returns the exit status. The calling thread plays the user-interface thread.
// With --check the checks alone, then the report of FormatCheckReport on `out`;
// with --json the document goes to `document` ("-") or its file at the end.
int RunCopy(const Options& options, std::ostream& out, std::ostream& err, bool drawProgress,
            std::ostream& document = std::cout);

}  // namespace cli
