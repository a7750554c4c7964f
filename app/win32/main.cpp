// QVUpgrade.exe: the upgrade tool's Windows program, one native dialog.
//
//   QVUpgrade.exe [--package DIR]
//
// The package folders Target and MainFrame are looked up beside the program, or in
// DIR when it is given.
#include "platform/win32/windows_api.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "app/qvupgrade_dlg.h"
#include "app/win32/win32_dialog.h"
#include "app/win32/win32_main.h"
#include "instrument/tcp_comm.h"
#include "platform/socket.h"
#include "platform/ui.h"

namespace qvwin {

int RunProgram(HINSTANCE instance, const std::optional<std::string>& packageFolder,
               const std::function<void(Win32Dialog&)>& prepare) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_INTERNET_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  if (!platform::InitSockets()) {
    // No beep before this one.
    platform::AppMessageBox(LoadStringResource(IDS_SOCKETS_INIT_FAILED), platform::MB_OK);
    return 1;
  }
  Win32Dialog view;
  CQVUpgradeDlg dlg(view);
  dlg.m_strPackageFolder = packageFolder;
  view.SetHandlers(
      [&] {
        dlg.OnInitDialog();
        if (prepare) prepare(view);
      },
      [&dlg] { dlg.OnCopy(); }, [&dlg] { dlg.OnQuit(); });
  view.RunModal(instance);  // the result is not used
  return 0;
}

}  // namespace qvwin
