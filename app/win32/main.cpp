// QVUpgrade.exe: the upgrade tool's Windows program, one native dialog.
//
//   QVUpgrade.exe [--package DIR]
//
// The package folders Target and MainFrame are looked up beside the program, or in
// DIR when it is given.
#include "platform/win32/windows_api.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/win32/win32_dialog.h"
#include "app/win32/win32_main.h"
#include "instrument/string_table.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "platform/ui.h"
#include "runlog/file_sink.h"
#include "runlog/log_location.h"
#include "runlog/logging_ui_host.h"
#include "runlog/run_log.h"
#include "upgrade/application_name.h"
#include "upgrade/qvupgrade_dlg.h"

namespace qvwin {

int RunProgram(HINSTANCE instance, const std::optional<std::string>& packageFolder,
               const std::function<void(Win32Dialog&)>& prepare) {
  // The program's application boxes, from its first one, carry its name.
  platform::SetApplicationName(upgrade::kApplicationName);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_INTERNET_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  if (!platform::InitSockets()) {
    // No beep before this one.
    platform::AppMessageBox(LoadStringResource(IDS_SOCKETS_INIT_FAILED), platform::MB_OK);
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
  dlg.SetPackageFolder(packageFolder);
  view.SetHandlers(
      [&] {
        dlg.OnInitDialog();
        if (prepare) prepare(view);
      },
      [&dlg] { dlg.OnCopy(); }, [&dlg] { dlg.OnQuit(); });
  view.RunModal(instance, &loggingHost);  // the result is not used
  return 0;
}

}  // namespace qvwin
