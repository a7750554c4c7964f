// A batch of qvupgrade-cli: several instruments, each upgraded by a whole run of its
// own (checks, walk, transfer, read-back) with its own log, several at a time on the
// block path. One progress line per instrument while the runs go on, and a summary
// table at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "platform/ui.h"
#include "runlog/run_log.h"
#include "upgrade/copy_forecast.h"
#include "upgrade/dialog_view.h"
#include "upgrade/transfer_method.h"

namespace cli {

// One instrument's line of the summary.
struct BatchRow {
  std::string address;
  std::string identity;  // the "*IDN?" answer; "" when none came
  std::string version;   // the software version text; "" when none was read
  int files = 0;         // files sent
  std::uint64_t bytes = 0;
  std::chrono::milliseconds time{0};
  int status = 1;      // the run's exit status (0, 1 or 3, as a single run's)
  std::string reason;  // for a status other than 0: the first line of the first error box
  // The program was asked to stop (Ctrl+C, SIGTERM) before this run completed: it
  // ended there in order, or never started.
  bool interrupted = false;
  // A check (--check): nothing was written; `forecast` is what the copy would send,
  // for a ready instrument.
  bool check = false;
  std::optional<upgrade::CopyForecast> forecast{};
  // The run got past its checks into the upgrade: something may have been written.
  bool upgradeBegan = false;
  // The drive's figures, when the catalog gave them.
  std::optional<std::int64_t> used{};  // as the instrument's catalog wrote them
  std::optional<std::int64_t> free{};
  std::string message{};  // the whole text of the first error box ("" for none)
  // The weakest check a file written by the run had; nothing when none was written.
  std::optional<upgrade::CheckLevel> verified{};
  upgrade::RunWrites writes{};  // what a run wrote (files sent, files left unchanged)
};

// What one Copy, or one check, of the dialog class left beside the facts of its log.
struct DialogRun {
  bool ready = false;  // a check: the instrument would take the package
  bool began = false;  // the run got past its checks into the upgrade
  std::optional<upgrade::CopyForecast> forecast{};  // a ready check's
  std::optional<upgrade::CheckLevel> verified{};    // a run's weakest check of a file
  upgrade::RunWrites writes{};                      // what a run wrote
};

// Runs the Copy command of a dialog on `view` (with options.check its checks alone),
// its boxes, workers' boxes too, through `host`, recorded in `log`; the transfer
// method `method` when given, else as the system's version decides. The calling
// thread plays the user-interface thread. Returns when every worker of the run has
// ended (bounded), so that nothing reaches `view` or `host` afterwards.
DialogRun RunDialog(upgrade::DialogView& view, platform::UiHost& host, const Options& options,
                    std::optional<upgrade::TransferMethod> method,
                    const std::shared_ptr<runlog::RunLog>& log);

// One instrument's row after its run or check, from the facts its log gathered and
// what the dialog left. Its exit status: a check's, ready or not; a run's from whether
// it completed (the view was asked to close) and the error boxes it showed.
BatchRow RowOfRun(const std::string& address, const runlog::RunFacts& facts, bool check,
                  const DialogRun& run, bool completed, int errorBoxes);

// The result column: "ok", "FAILED: <reason>", "completed with errors: <reason>",
// "interrupted"; for a check "ready" or "REFUSED: <reason>".
std::string ResultText(const BatchRow& row);
// The result as one word for machines: "ok", "failed", "completed-with-errors",
// "refused" (stopped before anything was written: a check said no, or the instrument
// could not be asked), "interrupted"; for a check "ready", "refused", "interrupted".
std::string ResultWord(const BatchRow& row);
// The summary table: a header and one line per row, columns apart by two spaces,
// figures aligned right, "-" for what a run never learnt. A check's table shows the
// drive's free bytes, what the copy would send, its estimate and the verdict. Pure.
std::string FormatSummary(const std::vector<BatchRow>& rows);
// 0 when every run gave 0; otherwise 1.
int BatchExitStatus(const std::vector<BatchRow>& rows);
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
