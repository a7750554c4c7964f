// The fixed English texts for Windows Sockets error codes, and the per-thread start
// of the sockets of the instrument's clients.
#pragma once

#include <string>

// The text for `code`; "Socket error." for 0 and every code without a text.
const char* SocketErrorText(int code);

// Per-thread preparation of the socket layer; this layer needs none, so it does
// nothing, but workers still call it before they create sockets.
void PrepareThreadSockets();
