// The fixed English texts for Windows Sockets error codes, the box that shows the
// calling thread's last socket error, and the per-thread start of the sockets of
// the instrument's clients.
#pragma once

#include <string>

// The text for `code`; "Socket error." for 0 and every code without a text.
const char* SocketErrorText(int code);

// Shows the calling thread's last socket error: its text, then " : " and `context`
// when one is given; exclamation sound, stop icon.
void ReportSocketError(const char* context = nullptr);

// Per-thread preparation of the socket layer; this layer needs none, so it does
// nothing, but workers still call it before they create sockets.
void PrepareThreadSockets();
