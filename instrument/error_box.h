// The program's error boxes and its string table, shared by the clients of the
// instrument (the command port here, the FTP client in ftp/): a failure is shown
// with the stop sound, then the application's message box.
#pragma once

#include <string>

// The error box for a plain message: the stop sound, then the application message
// box with `text` and `type`.
int ShowError(const std::string& text, unsigned type);
// The string-table form of ShowError.
int ShowError(int stringId, unsigned type);
// The text of a string-table entry ("" when there is none).
std::string LoadStringResource(int stringId);
inline constexpr int IDS_SOCKETS_INIT_FAILED = 103;  // "Windows sockets initialization failed."
inline constexpr int IDS_CANNOT_READ_FILE = 104;     // "Can not read the file."
