// QVUpgrade: the upgrade tool's dialog program.
//   QVUpgrade [--package DIR]
#include <QApplication>

#include "app/package_option.h"
#include "app/qt/qvupgrade_app.h"
#include "platform/interrupt.h"

CQVUpgradeApp theApp;

int main(int argc, char** argv) {
  // Before Qt starts any thread: SIGINT and SIGTERM then reach the watcher alone,
  // and the dialog ends a Copy under way in order (see RunApplication).
  platform::WatchInterrupts();
  QApplication application(argc, argv);
  theApp.m_strPackageFolder = app::PackageFolderOption(argc, argv);
  const int status = qvui::RunApplication(theApp);
  if (const int signal = platform::InterruptSignal()) return platform::InterruptExitStatus(signal);
  return status;
}
