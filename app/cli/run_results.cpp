/*
 * Turns an upgrade::RunResult into a BatchRow and makes the texts and exit statuses shown for it.
 * RowOfResult copies the run's facts and sets the row's status through ExitStatusOf. ResultText,
 * ResultWord, FormatSummary and FormatCheckReport then read only rows. The status of an
 * interrupted run comes from the signal that platform::InterruptSignal reports at the moment the
 * status is worked out. BatchExitStatus folds the statuses of a batch into one.
 */
#include "app/cli/run_results.h"

#include <algorithm>
#include <cstdio>

#include "platform/control_escape.h"
#include "platform/interrupt.h"
#include "runlog/run_log.h"

namespace cli {
namespace {

// A text of the run (the instrument's identity, an FTP reply quoted in a box) as one
// line of the terminal: its control characters written out.
std::string OneLineShown(const std::string& text) {
  // kLine mode, unlike the kText mode of the terminal view, writes out line breaks too, so a
  // quoted reply cannot break a table row.
  return platform::EscapeControls(text, platform::ControlEscape::kLine);
}

// Truncates to tenths rather than rounding: 1299 ms gives 1 and 299 / 100 = 2, so "1.2 s".
std::string Seconds(std::chrono::milliseconds time) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%01lld s", static_cast<long long>(time.count() / 1000),
                static_cast<long long>(time.count() % 1000 / 100));
  return text;
}

using runlog::Tenths;

}  // namespace

namespace {

// The status of a run that the program was asked to stop.
int InterruptedStatus() {
  // A zero signal means none was recorded, so such a run ends with the plain failure status 1.
  const int signal = platform::InterruptSignal();
  return signal != 0 ? platform::InterruptExitStatus(signal) : kExitFailed;
}

}  // namespace

int ExitStatusOf(const upgrade::RunResult& result) {
  switch (result.outcome) {
    case upgrade::RunOutcome::kOk:
      // Only a real run counts error boxes: a check that saw an error box still gives 0.
      return !result.checkOnly && result.errorBoxes > 0 ? kExitCompletedWithErrors
                                                       : kExitCompleted;
    case upgrade::RunOutcome::kInterrupted:
      return InterruptedStatus();
    case upgrade::RunOutcome::kRefused:
    case upgrade::RunOutcome::kFailed:
      break;
  }
  // Refused and failed runs reach this line and give 1, as does any outcome value not listed in
  // the switch.
  return kExitFailed;
}

BatchRow RowOfResult(const upgrade::RunResult& result) {
  BatchRow row;
  row.address = result.address;
  row.identity = result.identity;
  row.version = result.version;
  row.files = result.filesSent;
  row.bytes = result.bytesSent;
  row.time = result.time;
  row.status = ExitStatusOf(result);
  row.message = result.firstError;
  // The reason keeps only the first line of the first error box; the message keeps the whole text.
  row.reason = FirstLine(result.firstError);
  row.interrupted = result.outcome == upgrade::RunOutcome::kInterrupted;
  row.check = result.checkOnly;
  row.used = result.usedBytes;
  row.free = result.freeBytes;
  row.upgradeBegan = result.began;
  // Only a ready check keeps its forecast, so FormatCheckReport prints "Would send" and
  // FormatSummary prints its figures only for such a row.
  if (result.checkOnly && result.outcome == upgrade::RunOutcome::kOk) row.forecast = result.forecast;
  row.verified = result.verified;
  row.writes = {result.filesSent, result.unchanged, result.changed};
  return row;
}

BatchRow NotStartedRow(const std::string& address, bool check) {
  BatchRow row;
  row.address = address;
  row.interrupted = true;
  row.check = check;
  row.status = InterruptedStatus();
  return row;
}

// With no line break, find gives npos and substr returns the whole text; "a\nb" gives "a".
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string ResultText(const BatchRow& row) {
  // Being interrupted outweighs the status. For a check, any status other than 0 reads as REFUSED.
  if (row.interrupted) return "interrupted";
  const std::string why = row.reason.empty() ? "" : ": " + row.reason;
  if (row.check) return row.status == kExitCompleted ? "ready" : "REFUSED" + why;
  switch (row.status) {
    case kExitCompleted:
      return "ok";
    case kExitCompletedWithErrors:
      return "completed with errors" + why;
    default:
      return "FAILED" + why;
  }
}

std::string ResultWord(const BatchRow& row) {
  if (row.interrupted) return "interrupted";
  if (row.check) return row.status == kExitCompleted ? "ready" : "refused";
  switch (row.status) {
    case kExitCompleted:
      return "ok";
    case kExitCompletedWithErrors:
      return "completed-with-errors";
    default:
      // A failure before the upgrade began reads "refused" here, while ResultText still shows
      // "FAILED".
      return row.upgradeBegan ? "failed" : "refused";
  }
}

std::string FormatSummary(const std::vector<BatchRow>& rows, bool onlyChanged) {
  // The first row decides the layout of the whole table. No rows give the run table's header
  // alone.
  const bool check = !rows.empty() && rows.front().check;
  const std::vector<std::string> header =
      check ? std::vector<std::string>{"ADDRESS", "IDENTITY", "VERSION", "FREE", "FILES",
                                       "BYTES",   "ESTIMATE", "VERDICT"}
            : std::vector<std::string>{"ADDRESS", "IDENTITY", "VERSION", "FILES",
                                       "BYTES",   "TIME",     "RESULT"};
  // Not const: the UNCHANGED column inserts a flag into it further down.
  std::vector<bool> right =
      check ? std::vector<bool>{false, false, false, true, true, true, true, false}
            : std::vector<bool>{false, false, false, true, true, true, false};
  auto orDash = [](const std::string& text) { return text.empty() ? std::string("-") : text; };
  std::vector<std::vector<std::string>> cells = {header};
  for (const BatchRow& r : rows) {
    if (check) {
      const std::optional<upgrade::CopyForecast>& f = r.forecast;
      cells.push_back({r.address, orDash(r.identity), orDash(r.version),
                       r.free ? runlog::SignedGroupedDigits(*r.free) : "-",
                       f ? std::to_string(f->files) : "-",
                       f ? runlog::GroupedDigits(f->bytes) : "-",
                       // Rounded to tenths, as the report and the document give it.
                       f ? Tenths(f->seconds) + " s" : "-",
                       ResultText(r)});
      continue;
    }
    // An empty identity means the instrument never answered, so its zero files and bytes show as
    // "-".
    const bool reached = !r.identity.empty();
    cells.push_back({r.address, orDash(r.identity), orDash(r.version),
                     reached ? std::to_string(r.files) : "-",
                     reached ? runlog::GroupedDigits(r.bytes) : "-", Seconds(r.time),
                     ResultText(r)});
  }
  // --only-changed: the files each run found unchanged (read back equal, not written),
  // beside the files it sent.
  if (onlyChanged && !check) {
    // Index 4 follows ADDRESS, IDENTITY, VERSION and FILES, so UNCHANGED lands between FILES and
    // BYTES.
    cells[0].insert(cells[0].begin() + 4, "UNCHANGED");
    for (std::size_t i = 0; i < rows.size(); ++i)
      cells[i + 1].insert(cells[i + 1].begin() + 4, rows[i].identity.empty()
                                                        ? std::string("-")
                                                        : std::to_string(rows[i].writes.unchanged));
    right.insert(right.begin() + 4, true);
  }
  // Escaping comes before measuring so that widths count the text as it is printed.
  for (auto& line : cells)
    for (std::string& cell : line) cell = OneLineShown(cell);
  std::vector<std::size_t> width(cells[0].size(), 0);
  for (const auto& line : cells)
    for (std::size_t c = 0; c < line.size(); ++c) width[c] = std::max(width[c], line[c].size());
  std::string table;
  for (const auto& line : cells) {
    std::string text;
    for (std::size_t c = 0; c < line.size(); ++c) {
      // With a width of 7 and the cell "ok", the pad is 5 spaces. A left-aligned last cell gets no
      // trailing pad.
      const std::string pad(width[c] - line[c].size(), ' ');
      const bool last = c + 1 == line.size();
      text += right[c] ? pad + line[c] : line[c] + (last ? "" : pad);
      if (!last) text += "  ";
    }
    table += text + "\n";
  }
  return table;
}

int BatchExitStatus(const std::vector<BatchRow>& rows) {
  int status = kExitCompleted;
  for (const BatchRow& r : rows) {
    // The first interrupted row decides the status at once. Otherwise any status other than 0, 3
    // included, gives 1: rows with 0 and 3 give 1.
    if (r.interrupted) return r.status;
    if (r.status != kExitCompleted) status = kExitFailed;
  }
  return status;
}

std::string FormatCheckReport(const BatchRow& row) {
  // The instrument's words, each on its line of the report with its control
  // characters written out.
  std::string text = "Address:    " + row.address + "\n";
  // Identity and version lines appear only when the run learnt them.
  if (!row.identity.empty()) text += "Identity:   " + OneLineShown(row.identity) + "\n";
  if (!row.version.empty()) text += "Version:    " + OneLineShown(row.version) + "\n";
  // The drive line needs both figures; one alone is left out.
  if (row.used && row.free)
    text += "Drive:      " + runlog::SignedGroupedDigits(*row.used) + " bytes used, " +
            runlog::SignedGroupedDigits(*row.free) + " bytes free\n";
  if (row.forecast) {
    const upgrade::CopyForecast& f = *row.forecast;
    text += "Would send: " + std::to_string(f.folders) + " folders, " + std::to_string(f.files) +
            " files, " + runlog::GroupedDigits(f.bytes) + " bytes (" +
            (f.method == upgrade::TransferMethod::kFtp ? "FTP" : "block") + " path)\n";
    // The round trip in tenths of a millisecond: a LAN's is a millisecond or two.
    // A check for --only-changed: what the drive already holds, read back equal.
    if (f.unchanged > 0)
      text += "Unchanged:  " + std::to_string(f.unchanged) + " files, " +
              runlog::GroupedDigits(f.unchangedBytes) + " bytes (read back equal)\n";
    text += "Estimate:   " + Tenths(f.seconds) + " s (round trip " + Tenths(f.roundTripMs) +
            " ms)\n";
  }
  // The verdict goes through the same escaping, since a reason quotes an error box.
  return text + "Verdict:    " + OneLineShown(ResultText(row)) + "\n";
}

}  // namespace cli
