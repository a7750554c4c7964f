/*
 * Every code gets one fixed text, and reporting a socket error does nothing.
 */
#include "instrument/socket_errors.h"

const char* SocketErrorText(int) { return "Socket error."; }
void ReportSocketError(const char*) {}
