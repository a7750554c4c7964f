// QVUpgrade: the upgrade tool's dialog program.
//   QVUpgrade [--ip ADDRESS] [--package DIR | DIR]
//   QVUpgrade --help | --version
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "app/dialog_options.h"
#include "app/qt/qvupgrade_app.h"
#include "platform/interrupt.h"

CQVUpgradeApp theApp;

int main(int argc, char** argv) {
  // The dialog's own options are read before the toolkit starts: --help and --version
  // answer without a display (the manual page is made from them at build time), and a
  // wrong address is refused before any window opens.
  std::string error;
  std::optional<app::DialogOptions> options =
      app::ParseDialogOptions(argc, argv, /*leaveUnknown=*/true, error);
  if (!options) {
    std::fputs(app::DialogUsageErrorText(error).c_str(), stderr);
    return 2;
  }
  if (options->help || options->version) {
    std::fputs((options->help ? app::DialogUsageText() : app::DialogVersionText()).c_str(),
               stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // Before Qt starts any thread: SIGINT and SIGTERM then reach the watcher alone,
  // and the dialog ends a Copy under way in order (see RunApplication).
  platform::WatchInterrupts();
  QApplication application(argc, argv);
  // The toolkit has taken its own options (-style, -platform...) out of argv: what
  // is left must be the dialog's, a folder named alone among them.
  options = app::ParseDialogOptions(argc, argv, /*leaveUnknown=*/false, error);
  if (!options) {
    std::fputs(app::DialogUsageErrorText(error).c_str(), stderr);
    return 2;
  }
  theApp.m_strPackageFolder = options->package;
  theApp.m_strAddress = options->address;
  const int status = qvui::RunApplication(theApp);
  if (const int signal = platform::InterruptSignal()) return platform::InterruptExitStatus(signal);
  return status;
}
