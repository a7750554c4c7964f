// The fixed English texts for Windows Sockets error codes, and the box that shows
// the calling thread's last socket error.
#pragma once

#include <string>

// The text for `code`; "Socket error." for 0 and every code without a text.
const char* SocketErrorText(int code);

// Shows the calling thread's last socket error: its text, then " : " and `context`
// when one is given; exclamation sound, stop icon.
void ReportSocketError(const char* context = nullptr);
