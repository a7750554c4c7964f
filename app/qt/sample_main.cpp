// The dialog program as it looks in the middle of an upgrade, for the documentation's
// screenshot (scripts/screenshot.sh): the same start-up and window as QVUpgrade, with
// an address typed in, two modules ticked, the first lines of a run and the bar at
// 60 %. With the argument "failed" it shows the same run stopped by a failed
// transfer instead. Kept out of QVUpgrade itself, whose command line names an
// instrument and a package, not a picture.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>

#include "app/qt/ip_address_edit.h"
#include "app/qt/qvupgrade_app.h"
#include "app/qt/upgrade_dialog.h"
#include "upgrade/dialog_view.h"
#include "upgrade/upgrade_text.h"

namespace {

// Fills the window through the same view calls a run makes. The window stays open as
// usual.
void ShowSampleRun(qvui::UpgradeDialog& view) {
  const char* fields[4] = {"192", "168", "1", "20"};
  for (int i = 0; i < 4; ++i) view.ipAddress()->field(i)->setText(QString::fromLatin1(fields[i]));
  for (int id : {upgrade::IDC_KMR5, upgrade::IDC_PNR5})
    static_cast<QCheckBox*>(view.control(id))->setChecked(true);
  for (const std::string& line : upgrade::SampleRunLines("192.168.1.20"))
    view.AppendStatusText(line + "\r\n");
  view.SetProgressPos(60);
}

// The same run after the transfer of C.SIG failed and its box was answered.
void ShowFailedRun(qvui::UpgradeDialog& view) {
  ShowSampleRun(view);
  view.AppendStatusText(upgrade::PartlyUpgradedLine("/F0:/PNR5/SIGNAL/C.SIG") + "\r\n");
  view.ShowControl(upgrade::IDC_WARNING, false);
}

}  // namespace

CQVUpgradeApp theApp;

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const bool failed = argc > 1 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("failed");
  theApp.m_pfnPrepareDialog = failed ? &ShowFailedRun : &ShowSampleRun;
  return qvui::RunApplication(theApp);
}
