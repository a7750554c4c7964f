// The files qvupgrade-cli writes on the PC: the JSON document (--json), the run logs
// (--log, --log-dir). Run as root for the instrument's ports, the program could
// otherwise replace a device node, a folder's entry or the list of addresses it was
// given; so every output is looked at before the first connection, and the document
// is written beside its target and renamed into place.
// See docs/decisions/0034-outputs-on-the-pc.md.
#pragma once

#include <string>
#include <vector>

#include "app/cli/cli_options.h"

namespace cli {

// The log files the options name: the --log file, or with --log-dir one file per
// instrument, DIR/ADDRESS.log (the addresses of --ip-file once it is read).
std::vector<std::string> LogFilesOf(const Options& options);

// Before anything runs: false with `error` set when an output cannot be written where
// it is named. An existing target must be a regular file (a link is followed to
// one, or to nothing yet); a folder, a device, a pipe or a socket is refused. Two
// options that name one file (the same file after links, by its identity on the
// drive where it exists) are refused too: the document would replace the log or the
// list of addresses. The folders of the logs are made here; no file is left behind.
bool CheckOutputFiles(const Options& options, std::string& error);

// The folder a file of `path` lies in: "." for a bare name.
std::string FolderOfFile(const std::string& path);

// A new empty file under a short unique name (".qv-XXXXXX.tmp") in `folder`, open for
// writing; null when none can be made there. Short, so that a target whose own name
// is as long as the system allows still has its temporary beside it.
std::FILE* CreateTemporaryIn(const std::string& folder, std::string& path);

// Writes `text` as the whole content of `target`: into a temporary file beside what
// the target's link leads to, then renamed over it, so that a reader finds the old
// content or the new, and a link stays a link. False with `reason` set otherwise.
bool ReplaceFileContent(const std::string& target, const std::string& text, std::string& reason);

}  // namespace cli
