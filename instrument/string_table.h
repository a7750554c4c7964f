// The program's string table, shared by the clients of the instrument (the command
// port here, the FTP client in ftp/) and the front ends that report a failed start.
#pragma once

#include <string>

// The text of a string-table entry ("" when there is none).
std::string LoadStringResource(int stringId);
inline constexpr int IDS_SOCKETS_INIT_FAILED = 103;  // "Windows sockets initialization failed."
inline constexpr int IDS_CANNOT_READ_FILE = 104;     // "Can not read the file."
