// The application object of the upgrade tool: start-up checks the socket layer and
// runs the one dialog modally; the program ends when the dialog does.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace runlog {
class RunLog;
}
namespace qvui {
class DialogSettings;
class QtUiHost;
class UpgradeDialog;
}

class CQVUpgradeApp {
 public:
  // Checks that sockets can be used, then runs the main dialog until it ends (Quit,
  // Enter, Escape, the close box, or the close command after a successful upgrade).
  // Always false: there is no message loop to enter afterwards. When sockets cannot
  // be used, string 103 is shown in the application message box and no dialog opens.
  bool InitInstance();
  // The process's exit code: 0, or 1 when start-up failed.
  int ExitInstance();

  // Called with the dialog once it is set up, before it is shown; the screenshot
  // option uses it. Unset for a normal start.
  std::function<void(qvui::UpgradeDialog&)> m_pfnPrepareDialog;
  // The UI host of the GUI thread; the dialog becomes the owner of its application
  // message boxes. Set by RunApplication.
  qvui::QtUiHost* m_pHost = nullptr;
  // The log every Copy of the dialog is written into; none when null. Set by
  // RunApplication.
  std::shared_ptr<runlog::RunLog> m_pLog;
  // The folder of Target and MainFrame (--package DIR); unset: the first of the
  // program's folder and the remembered folder that holds a package (StartValues).
  std::optional<std::string> m_strPackageFolder;
  // The address the dialog opens with (--ip ADDRESS); unset: the remembered one.
  std::optional<std::string> m_strAddress;
  // What the dialog remembers between starts. Set by RunApplication to the user's
  // settings unless already set (tests give a file of their own); none: nothing is
  // remembered or recalled.
  qvui::DialogSettings* m_pSettings = nullptr;

 private:
  bool m_bStartupFailed = false;
};

namespace qvui {

// The whole program once the QApplication exists: installs the Qt UI host on this
// (the GUI) thread, opens the run log ("QVUpgrade.log" beside the program, or in the
// user's application-data folder when the program's folder cannot be written), runs
// InitInstance and returns ExitInstance's exit code.
int RunApplication(CQVUpgradeApp& app);

}  // namespace qvui
