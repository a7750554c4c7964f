// QVUpgrade.exe: the upgrade tool's Windows program, one native dialog.
//
//   QVUpgrade.exe [--ip ADDRESS] [--package DIR]
//   QVUpgrade.exe --help | --version
//
// The dialog opens with ADDRESS in its address field, or else with the address the
// last Copy took. The package folders Target and MainFrame are looked up in DIR when
// it is given, else beside the program, else in the folder last chosen; when none
// holds them, Copy asks for the folder with the shell's folder dialog.
#include "platform/win32/windows_api.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/dialog_options.h"
#include "app/win32/user_settings.h"
#include "app/win32/win32_dialog.h"
#include "app/win32/win32_main.h"
#include "instrument/string_table.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "platform/ui.h"
#include "platform/win32/wide_text.h"
#include "runlog/file_sink.h"
#include "runlog/log_location.h"
#include "runlog/logging_ui_host.h"
#include "runlog/run_log.h"
#include "upgrade/application_name.h"
#include "upgrade/qvupgrade_dlg.h"

namespace qvwin {
namespace {

// A box of the program before (or without) its dialog, captioned with its name.
void StartBox(const std::string& text, unsigned icon) {
  ::MessageBoxW(nullptr, platform::win32::Widen(text).c_str(),
                platform::win32::Widen(upgrade::kApplicationName).c_str(), platform::MB_OK | icon);
}

// Writes `text` to a standard handle of the process. A Windows program has one only
// when whoever started it redirected it (a script, `QVUpgrade --help > help.txt`;
// under wine a terminal's too); false when there is none or it cannot be written.
bool WriteStandard(DWORD which, const std::string& text) {
  HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  return ::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE &&
         written == text.size();
}

// What the command line asks to be told: to the redirected standard handle when
// there is one (a script reads it and no box waits for a click), else in a box.
void Tell(DWORD which, const std::string& text, unsigned icon) {
  if (!WriteStandard(which, text)) StartBox(text, icon);
}

// A dotted address as the address control holds it (first field in the top byte).
std::optional<std::uint32_t> ControlAddress(const std::string& dotted) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(dotted.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return std::nullopt;
  return (a << 24) | (b << 16) | (c << 8) | d;
}

}  // namespace

app::DialogStart StartValues(const app::DialogOptions& options, const std::string& programFolder) {
  return app::ChooseDialogStart(options, programFolder, ReadUserSetting(kAddressValue),
                                ReadUserSetting(kPackageFolderValue));
}

int RunProgram(HINSTANCE instance, const app::DialogOptions& options,
               const std::function<void(Win32Dialog&)>& prepare) {
  // The program's application boxes, from its first one, carry its name.
  platform::SetApplicationName(upgrade::kApplicationName);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_INTERNET_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  if (!platform::InitSockets()) {
    // No beep before this one. No dialog is up yet: the program's own box.
    StartBox(LoadStringResource(IDS_SOCKETS_INIT_FAILED), platform::MB_ICONEXCLAMATION);
    return 1;
  }
  // Every Copy is logged into QVUpgrade.log beside the program, or in the user's
  // application-data folder when the program's folder cannot be written.
  const std::string programFolder = platform::FolderOf(platform::ExecutablePath());
  auto log = std::make_shared<runlog::RunLog>(
      std::make_shared<runlog::FileSink>(
          runlog::DialogLogCandidates(programFolder, platform::UserDataFolder())),
      "dialog");
  Win32Dialog view;
  // Boxes shown through the host (workers' boxes too) go into the log as well.
  runlog::LoggingUiHost loggingHost(view, *log);
  CQVUpgradeDlg dlg(view);
  dlg.SetLog(log);
  const app::DialogStart start = StartValues(options, programFolder);
  dlg.SetPackageFolder(start.package);
  const std::optional<std::uint32_t> address =
      start.address ? ControlAddress(*start.address) : std::nullopt;
  view.SetHandlers(
      [&] {
        dlg.OnInitDialog();
        // Before the dialog shows: it opens with the address in place.
        if (address) view.SetAddress(*address);
        if (prepare) prepare(view);
      },
      [&dlg] { dlg.OnCopy(); }, [&dlg] { dlg.OnQuit(); });
  view.RunModal(instance, &loggingHost);  // the result is not used
  return 0;
}

int ProgramMain(HINSTANCE instance, int argc, const char* const* argv,
                const std::function<void(Win32Dialog&)>& prepare) {
  std::string error;
  // The program takes no toolkit's arguments: anything it does not know is an error.
  const std::optional<app::DialogOptions> options =
      app::ParseDialogOptions(argc, argv, /*leaveUnknown=*/false, error);
  if (!options) {
    Tell(STD_ERROR_HANDLE, app::DialogUsageErrorText(error), platform::MB_ICONHAND);
    return 2;
  }
  if (options->help) {
    Tell(STD_OUTPUT_HANDLE, app::DialogUsageText(), platform::MB_ICONINFORMATION);
    return 0;
  }
  if (options->version) {
    Tell(STD_OUTPUT_HANDLE, app::DialogVersionText(), platform::MB_ICONINFORMATION);
    return 0;
  }
  return RunProgram(instance, *options, prepare);
}

}  // namespace qvwin
