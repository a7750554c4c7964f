// The one way into the Windows headers for this project. windows.h defines many of
// its names as macros (MessageBox -> MessageBoxA, MB_OK, IDOK, GetVersionEx ->
// GetVersionExA, min, max ...), which would silently rename this layer's own
// functions and constants (platform::MessageBox, platform::MB_OK, platform::IDOK,
// platform::GetVersionEx) wherever both are seen. This header includes the system
// headers once and takes those macros away again; code that means the system call
// names it explicitly (::MessageBoxA, ::GetVersionExA). The values of MB_* and ID*
// in platform/ui.h are the system's own, so they can be passed on unchanged.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

// winsock2.h must come before windows.h (which would otherwise pull in the old
// winsock.h).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <commctrl.h>

#undef MessageBox
#undef GetVersionEx
#undef MB_OK
#undef MB_ICONHAND
#undef MB_ICONQUESTION
#undef MB_ICONEXCLAMATION
#undef MB_ICONINFORMATION
#undef MB_ICONMASK
#undef IDOK
#undef IDCANCEL
#undef min
#undef max
