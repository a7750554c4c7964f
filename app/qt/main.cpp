// QVUpgrade: the upgrade tool's dialog program.
#include <QApplication>

#include "app/qt/qvupgrade_app.h"

CQVUpgradeApp theApp;

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  return qvui::RunApplication(theApp);
}
