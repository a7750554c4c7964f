// One run of qvupgrade-cli for one instrument: the request its options make, run on a
// terminal view, ending in the exit status (run_results.h) that tells a script how it
// went.
#pragma once

#include <iostream>
#include <ostream>
#include <string>

#include "app/cli/cli_options.h"
#include "upgrade/run.h"

namespace cli {

// The run the command line asks for, for the instrument at `address` (0: none given).
upgrade::RunRequest RequestOf(const Options& options, std::uint32_t address);

// Runs the checks and the upgrade as the Copy button does, with status lines on
// `out` and message boxes on `err` (a progress bar on `err` when `drawProgress`),
// and returns the exit status. The calling thread plays the user-interface thread.
// With --check the checks alone, then the report of FormatCheckReport on `out`;
// with --json the document goes to `document` ("-") or its file at the end.
int RunCopy(const Options& options, std::ostream& out, std::ostream& err, bool drawProgress,
            std::ostream& document = std::cout);

}  // namespace cli
