// The Windows program's start-up, apart from WinMain so that tests can run it.
#pragma once

#include "platform/win32/windows_api.h"

#include <functional>
#include <optional>
#include <string>

namespace qvwin {

class Win32Dialog;

// Checks that sockets can be used (else string 103 in the application message box,
// exit code 1), then runs the dialog until it ends; the exit code. `prepare`, when
// set, is called with the dialog once it is set up, before it is shown.
int RunProgram(HINSTANCE instance, const std::optional<std::string>& packageFolder,
               const std::function<void(Win32Dialog&)>& prepare = nullptr);

}  // namespace qvwin
