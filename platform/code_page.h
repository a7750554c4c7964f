// Texts inside the programs are UTF-8, on every system. Two edges need other forms:
// the system's own calls (on Windows the wide-character ones, behind this layer), and
// names sent to a device that knows nothing of Unicode, which this header serves.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The bytes under which a device that reads names as plain bytes (the instrument's
// drive) receives the UTF-8 name `utf8` from this PC. On Windows the name in the PC's
// ANSI code page, as Windows programs hand names to such devices; nothing when one of
// its characters has no exact counterpart there (no look-alike is taken: "ā" must
// not quietly become "a", or two names the same). Elsewhere the name unchanged.
std::optional<std::string> CodePageName(const std::string& utf8);

// The reverse of CodePageName, for showing such a name: the ANSI code page's bytes
// as UTF-8 on Windows, the bytes unchanged elsewhere.
std::string Utf8FromCodePage(const std::string& bytes);

// The program's command-line arguments, argv[0] first, as UTF-8. On Windows they are
// read from the wide-character command line (the C run-time's argv holds them in the
// ANSI code page, which loses every other character); elsewhere argv as given.
std::vector<std::string> CommandLineArguments(int argc, const char* const* argv);

}  // namespace platform
