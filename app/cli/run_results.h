// What a run of qvupgrade-cli gave, and the texts made of it: one instrument's row
// (its facts, its exit status and why), the result in words, the summary table of a
// batch and the report of a single check. Pure; the runs fill the rows.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "upgrade/copy_forecast.h"
#include "upgrade/run.h"
#include "upgrade/upgrade_text.h"

namespace cli {

// Exit statuses of a run (usage errors are 2, decided before a run starts; a run that
// the program was asked to stop ends with the signal's status, 130, 143 or 129).
inline constexpr int kExitCompleted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// The upgrade completed, but a message box reported an error on the way (a catalog
// query that failed during the tree transfer, after which the folder was made
// anyway): the engineer saw an error, so a script must not read a clean run.
inline constexpr int kExitCompletedWithErrors = 3;

// The exit status of a run, from its outcome: 0 (a check: ready), 3 for a run that
// completed after an error box, 1 for one that was refused or failed, and for one that
// was interrupted the status of the signal that asked the program to stop.
int ExitStatusOf(const upgrade::RunResult& result);

// One instrument's line of the summary.
struct BatchRow {
  std::string address;
  std::string identity;  // the "*IDN?" answer; "" when none came
  std::string version;   // the software version text; "" when none was read
  int files = 0;         // files sent
  std::uint64_t bytes = 0;
  std::chrono::milliseconds time{0};
  int status = 1;      // the run's exit status (0, 1, 3, or a signal's, as a single run's)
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
  std::string host{};  // the host name --ip gave for the address; "" for none
};

// A box's text as a one-line reason (a row's, a progress line's): its first line.
std::string FirstLine(const std::string& text);

// The result column: "ok", "FAILED: <reason>", "completed with errors: <reason>",
// "interrupted"; for a check "ready" or "REFUSED: <reason>".
std::string ResultText(const BatchRow& row);
// The result as one word for machines: "ok", "failed", "completed-with-errors",
// "refused" (stopped before anything was written: a check said no, or the instrument
// could not be asked), "interrupted"; for a check "ready", "refused", "interrupted".
std::string ResultWord(const BatchRow& row);
// The summary table: a header and one line per row, columns apart by two spaces,
// figures aligned right, "-" for what a run never learnt. A check's table shows the
// drive's free bytes, what the copy would send, its estimate and the verdict. With
// `onlyChanged` (--only-changed) a run's table also has UNCHANGED after FILES: the
// files found unchanged and left as they were.
std::string FormatSummary(const std::vector<BatchRow>& rows, bool onlyChanged = false);
// One instrument's row after its run or check.
BatchRow RowOfResult(const upgrade::RunResult& result);
// A row of a batch's instrument whose run never started: the program was asked to
// stop first.
BatchRow NotStartedRow(const std::string& address, bool check);

// 0 when every run gave 0; the signal's status when some run was interrupted;
// otherwise 1.
int BatchExitStatus(const std::vector<BatchRow>& rows);

// What a single --check prints: the instrument's address, identity, version and
// drive, what the copy would send with its estimate, and the verdict.
std::string FormatCheckReport(const BatchRow& row);

}  // namespace cli
