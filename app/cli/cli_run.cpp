#include "app/cli/cli_run.h"

#include "app/cli/terminal_view.h"
#include "app/qvupgrade_dlg.h"
#include "platform/os_version.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "runlog/file_sink.h"
#include "runlog/logging_ui_host.h"
#include "runlog/run_log.h"

namespace cli {

int ExitStatus(bool completed, int errorBoxes) {
  if (!completed) return kExitFailed;
  return errorBoxes > 0 ? kExitCompletedWithErrors : kExitCompleted;
}

int RunCopy(const Options& options, std::ostream& out, std::ostream& err, bool drawProgress) {
  if (options.majorVersion) platform::SetReportedMajorVersion(*options.majorVersion);
  std::shared_ptr<runlog::RunLog> log;
  if (options.logFile) {
    auto file = std::make_shared<runlog::FileSink>(std::vector<std::string>{*options.logFile});
    if (!file->Open()) {
      err << UsageErrorText("cannot write the log \"" + *options.logFile + "\"");
      return kExitUsage;
    }
    log = std::make_shared<runlog::RunLog>(file, "cli");
    log->SetTraceEnabled(options.trace);
  }

  platform::MarkUiThread();
  TerminalView view(out, err, drawProgress);
  view.SetAddress(options.addressBlank, options.address);
  view.SetChecked(options.checkedModules);
  platform::UiHost* previous = platform::SetUiHost(&view);
  // Boxes shown through the host (workers' boxes too) go into the log as well.
  std::optional<runlog::ScopedLoggingUiHost> logged;
  if (log) logged.emplace(*log);

  bool completed;
  {
    CQVUpgradeDlg dlg(view);
    dlg.m_pLog = log;
    dlg.m_strPackageFolder = options.packageFolder;
    dlg.OnInitDialog();
    dlg.OnCopy();
    completed = view.CloseRequested();
  }  // the dialog's end closes the channels a failed run left open
  // A failed transfer returns as soon as its worker has published the failure; the
  // worker then still prints its message through the view. The view stays installed
  // until every worker has ended.
  platform::WaitForWorkers(platform::kWorkersEndBoundMs);
  logged.reset();
  view.Finish();
  platform::SetUiHost(previous);
  return ExitStatus(completed, view.ErrorBoxesShown());
}

}  // namespace cli
