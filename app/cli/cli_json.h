// The JSON document of a run, a batch or a check (--json): one array with an object
// per instrument, for a lab's records or scheduler. The document is written whole
// when the run ends, an interrupted one too, under a temporary name that is then
// renamed into place (see output_files.h): a reader finds the previous document or
// the new one, never half of one.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/run_results.h"

namespace cli {

// `text` as a JSON string with its quotes. Quotes, backslashes and control characters
// are escaped; valid UTF-8 passes unchanged; any other byte (an instrument answering
// in an 8-bit code page) is read as Latin-1 and written as \u00XX, so that the
// document is always valid UTF-8. Pure.
std::string JsonString(std::string_view text);

// The document: "[" one object per row "]", keys in a fixed order (address, identity,
// version, used, free, files, bytes, seconds, result, message, exit, and for a check
// estimate_seconds and round_trip_ms); what a run never learnt is null. Pure.
std::string FormatJson(const std::vector<BatchRow>& rows);

// When the run has ended: writes the document to `document` (--json -) or to its
// file. Returns `status`, or 1 in place of 0 when the file cannot be written (said
// on `err`): a scheduler must not take a missing document for a clean run.
int DeliverJson(const Options& options, const std::vector<BatchRow>& rows, std::ostream& document,
                std::ostream& err, int status);

}  // namespace cli
