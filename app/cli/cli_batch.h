// A batch of qvupgrade-cli: several instruments, each upgraded by a whole run of its
// own (checks, walk, transfer, read-back) with its own log, several at a time on the
// block path. One progress line per instrument while the runs go on, and the summary
// table (run_results.h) at the end.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "app/cli/cli_options.h"
#include "upgrade/transfer_method.h"

namespace cli {

// One instrument's progress line: its address (padded to `addressWidth`), the
// percentage of its transfer, and its last status line or message. Pure.
std::string FormatProgressLine(const std::string& address, std::size_t addressWidth,
                               int percent, const std::string& status);
// The transfer method of every run of a batch: --transfer, else the PC's version's.
upgrade::TransferMethod BatchTransferMethod(const Options& options);
// True when a batch's runs go one at a time: with the FTP method on a fixed data port
// (20 unless --ftp-data-port names another) every run's data connection comes to that
// one port. With a port the system chooses per transfer each run listens on its own.
bool BatchRunsOneAtATime(upgrade::TransferMethod method, unsigned ftpDataPort);

// Reads --ip-file into options.instruments; false with `error` set when the file
// cannot be read or holds a bad line.
bool ReadInstrumentFile(Options& options, std::string& error);

// Runs the batch: progress on `err` (redrawn in place when `liveProgress`, plain
// lines otherwise), the summary table on `out`; returns BatchExitStatus, or 2 when a
// log file cannot be written.
// With --json the document goes to `document` ("-") or its file when the batch ends.
int RunBatch(const Options& options, std::ostream& out, std::ostream& err, bool liveProgress,
             std::ostream& document);

}  // namespace cli
