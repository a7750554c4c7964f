// Text that came from outside the program (the instrument's answers, an FTP server's
// replies, names read from a drive) is shown to the engineer and written to the run
// log with its control characters written out: "\r", "\n", "\t" and "\xHH". Raw, such
// a text could split a log line in two, and on a terminal an escape sequence could
// move the cursor, rewrite lines already printed (another instrument's row of a
// batch), retitle the window or ring the bell; written out, the escape character is
// four printable characters and the sequence after it plain text. One function for
// every front end and the log, so that each shows such a text the same way.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class ControlEscape {
  // One line of a record (the run log): every control character is written out, and
  // the backslash as "\\", so that the line reads back unambiguously.
  kRecord,
  // One line for the eyes (a row of a terminal's table, a line of a report): every
  // control character is written out, and a backslash stays as it is (it separates
  // the folders of a Windows path).
  kLine,
  // Text for the eyes, on a terminal or in a dialog: as kLine, but line breaks ("\n"
  // and "\r\n") stay line breaks.
  kText,
};

// Control characters are C0 (below 0x20), DEL (0x7F) and C1 (U+0080 to U+009F, the
// bytes C2 80 to C2 9F in UTF-8, which some terminals obey as they obey ESC [).
// Every other byte passes as it is.
std::string EscapeControls(std::string_view text, ControlEscape how);

}  // namespace platform
