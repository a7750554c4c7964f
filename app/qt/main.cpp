// QVUpgrade: the upgrade tool's dialog program.
//   QVUpgrade [--package DIR]
#include <QApplication>

#include "app/package_option.h"
#include "app/qt/qvupgrade_app.h"

CQVUpgradeApp theApp;

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  theApp.m_strPackageFolder = app::PackageFolderOption(argc, argv);
  return qvui::RunApplication(theApp);
}
