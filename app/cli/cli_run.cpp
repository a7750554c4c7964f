#include "app/cli/cli_run.h"

#include "app/cli/terminal_view.h"
#include "platform/files.h"
#include "platform/run_context.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "runlog/file_sink.h"
#include "runlog/logging_ui_host.h"
#include "runlog/run_log.h"
#include "upgrade/qvupgrade_dlg.h"
#include "upgrade/upgrade_text.h"

namespace cli {

int ExitStatus(bool completed, int errorBoxes) {
  if (!completed) return kExitFailed;
  return errorBoxes > 0 ? kExitCompletedWithErrors : kExitCompleted;
}

int RunCopy(const Options& options, std::ostream& out, std::ostream& err, bool drawProgress) {
  std::shared_ptr<runlog::RunLog> log;
  std::shared_ptr<runlog::FileSink> file;
  // --log-dir for one instrument: its log is DIR/ADDRESS.log, as in a batch.
  std::optional<std::string> logFile = options.logFile;
  if (!logFile && options.logDir)
    logFile = platform::JoinPath(*options.logDir, platform::DottedAddress(options.address) + ".log");
  if (logFile) {
    file = std::make_shared<runlog::FileSink>(std::vector<std::string>{*logFile});
    if (!file->Open()) {
      err << UsageErrorText("cannot write the log \"" + *logFile + "\"");
      return kExitUsage;
    }
    log = std::make_shared<runlog::RunLog>(file, "cli");
    log->SetTraceEnabled(options.trace);
  }

  platform::MarkUiThread();
  TerminalView view(out, err, drawProgress);
  view.SetAddress(options.addressBlank, options.address);
  view.SetChecked(options.checkedModules);
  // Boxes shown through the run's host (workers' boxes too) go into the log as well.
  std::optional<runlog::LoggingUiHost> logged;
  if (log) logged.emplace(view, *log);
  // A log that stops being writable is said once on standard error, whichever thread
  // met it; the run goes on, and its exit status does not change.
  if (file)
    file->SetFailureReport([&view](const std::string& text) {
      view.Notice("qvupgrade-cli: " + text + "; the run goes on without it");
    });

  bool completed;
  std::shared_ptr<platform::RunContext> run;
  {
    CQVUpgradeDlg dlg(view);
    run = dlg.RunShared();
    dlg.Run().SetUiHost(logged ? static_cast<platform::UiHost*>(&*logged) : &view);
    if (options.transfer) dlg.SetTransferMethod(*options.transfer);
    dlg.m_pLog = log;
    dlg.m_strPackageFolder = options.packageFolder;
    dlg.OnInitDialog();
    dlg.OnCopy();
    completed = view.CloseRequested();
  }  // the dialog's end closes the channels a failed run left open
  // A failed transfer returns as soon as its worker has published the failure; the
  // worker then still prints its message through the view. The view stays installed
  // until every worker of the run has ended.
  run->WaitForWorkers(platform::kWorkersEndBoundMs);
  run->SetUiHost(nullptr);
  logged.reset();
  if (file) file->SetFailureReport(nullptr);
  view.Finish();
  return ExitStatus(completed, view.ErrorBoxesShown());
}

}  // namespace cli
