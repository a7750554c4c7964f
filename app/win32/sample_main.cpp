// The dialog program as it looks in the middle of an upgrade, for the documentation's
// screenshot (scripts/screenshot.sh): the same start-up and dialog as QVUpgrade.exe,
// with an address set, two modules ticked, the first lines of a run and the bar at
// 60 %. Nothing is sent anywhere: Copy is never pressed.
#include "platform/win32/windows_api.h"

#include "app/win32/win32_dialog.h"
#include "app/win32/win32_main.h"
#include "upgrade/upgrade_text.h"

namespace {

void ShowSampleRun(qvwin::Win32Dialog& view) {
  HWND dialog = view.window();
  ::SendMessageA(::GetDlgItem(dialog, upgrade::IDC_IPADDRESS), IPM_SETADDRESS, 0,
                 MAKEIPADDRESS(127, 0, 0, 77));
  for (int id : {upgrade::IDC_KMR5, upgrade::IDC_PNR5})
    ::CheckDlgButton(dialog, id, BST_CHECKED);
  for (const std::string& line : upgrade::SampleRunLines("127.0.0.77"))
    view.AppendStatusText(line + "\r\n");
  view.SetProgressPos(60);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return qvwin::RunProgram(instance, app::DialogOptions{}, &ShowSampleRun);
}
