#include "app/qt/qvupgrade_app.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include "app/dialog_options.h"
#include "app/qt/dialog_settings.h"
#include "app/qt/ip_address_edit.h"
#include "app/qt/qt_ui_host.h"
#include "app/qt/upgrade_dialog.h"
#include "instrument/string_table.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "runlog/file_sink.h"
#include "runlog/log_location.h"
#include "runlog/logging_ui_host.h"
#include "runlog/run_log.h"
#include "upgrade/qvupgrade_dlg.h"

namespace {
// How often the dialog looks for an interrupt request.
constexpr int kInterruptWatchMs = 100;
}  // namespace

bool CQVUpgradeApp::InitInstance() {
  if (!platform::InitSockets()) {
    // No beep before this one.
    platform::AppMessageBox(LoadStringResource(IDS_SOCKETS_INIT_FAILED), platform::MB_OK);
    m_bStartupFailed = true;
    return false;
  }
  qvui::UpgradeDialog view;
  CQVUpgradeDlg dlg(view);
  dlg.SetLog(m_pLog);
  const app::DialogStart start = app::ChooseDialogStart(
      app::DialogOptions{m_strAddress, m_strPackageFolder},
      platform::FolderOf(platform::ExecutablePath()),
      m_pSettings != nullptr ? m_pSettings->Address() : std::nullopt,
      m_pSettings != nullptr ? m_pSettings->PackageFolder() : std::nullopt);
  // None known: the run looks beside the program as always, and asks when nothing is there.
  if (start.package) dlg.SetPackageFolder(start.package);
  view.SetSettings(m_pSettings);
  view.SetHandlers([&dlg] { dlg.OnCopy(); }, [&dlg] { dlg.OnQuit(); });
  // The dialog is the main window: it owns the application's message boxes.
  if (m_pHost != nullptr) m_pHost->SetMainWindow(&view);
  dlg.OnInitDialog();
  // The address before the window shows: the engineer sees it and only presses Copy.
  if (start.address) view.ipAddress()->setText(QString::fromStdString(*start.address));
  if (m_pfnPrepareDialog) m_pfnPrepareDialog(view);
  // SIGINT or SIGTERM: a Copy under way stops at its next wait (its sockets fail, its
  // data connection is reset, its outcome logged "interrupted"); the dialog closes as
  // soon as no Copy runs (a close asked for during one waits for it, see reject).
  // Looked at on a timer, which also runs during a Copy's repaints.
  QTimer interruptWatch;
  QObject::connect(&interruptWatch, &QTimer::timeout, &view, [&view] {
    if (!platform::InterruptRequested()) return;
    // A box that was already open when the request came waits for no click either.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != &view) modal->close();
    view.reject();
  });
  interruptWatch.start(kInterruptWatchMs);
  view.exec();  // the result is not used
  if (m_pHost != nullptr) m_pHost->SetMainWindow(nullptr);
  // dlg's destructor closes whatever channel is still open, then the window goes.
  return false;
}

int CQVUpgradeApp::ExitInstance() { return m_bStartupFailed ? 1 : 0; }

namespace qvui {

int RunApplication(CQVUpgradeApp& app) {
  std::unique_ptr<DialogSettings> userSettings;
  if (app.m_pSettings == nullptr) {
    userSettings = std::make_unique<DialogSettings>();
    app.m_pSettings = userSettings.get();
  }
  QtUiHost host;
  app.m_pHost = &host;
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/qvupgrade/icon128.png")));
  const std::string programFolder = platform::FolderOf(platform::ExecutablePath());
  auto file = std::make_shared<runlog::FileSink>(
      runlog::DialogLogCandidates(programFolder, platform::UserStateFolder()));
  app.m_pLog = std::make_shared<runlog::RunLog>(file, "dialog");
  {
    // Boxes shown through the host (workers' boxes too) go into the log as well.
    runlog::ScopedLoggingUiHost logged(*app.m_pLog);
    app.InitInstance();
    // A failed transfer returns as soon as its worker has published the failure; the
    // worker then still shows its box through this host, which serves it while the
    // wait repaints. The host goes only once every worker has ended.
    platform::WaitForWorkers(platform::kWorkersEndBoundMs);
  }
  app.m_pLog.reset();
  app.m_pHost = nullptr;
  if (userSettings) app.m_pSettings = nullptr;
  return app.ExitInstance();
}

}  // namespace qvui
