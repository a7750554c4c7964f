// The Windows program's start-up, apart from WinMain so that tests can run it.
#pragma once

#include "platform/win32/windows_api.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/dialog_options.h"

namespace qvwin {

class Win32Dialog;

// WinMain's work on argv[0..argc): --help and --version are told (exit 0), a usage
// error too (exit 2), each on the redirected standard output or error when the
// process has one, else in a message box captioned with the program's name;
// otherwise RunProgram.
int ProgramMain(HINSTANCE instance, int argc, const char* const* argv,
                const std::function<void(Win32Dialog&)>& prepare = nullptr);

// Checks that sockets can be used (else string 103 in a message box, exit code 1),
// then runs the dialog until it ends; the exit code. The dialog opens with the
// address of StartValues in its address field and takes its package folder.
// `prepare`, when set, is called with the dialog once it is set up, before it is shown.
int RunProgram(HINSTANCE instance, const app::DialogOptions& options,
               const std::function<void(Win32Dialog&)>& prepare = nullptr);

// What the dialog opens with: app::ChooseDialogStart with the address and the package
// folder remembered in the user's registry key.
app::DialogStart StartValues(const app::DialogOptions& options, const std::string& programFolder);

}  // namespace qvwin
