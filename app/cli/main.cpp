// qvupgrade-cli: the Copy command of the QV450 Upgrade dialog from a terminal.
#include <iostream>

#include "app/cli/cli_options.h"
#include "app/cli/terminal_view.h"
#include "app/qvupgrade_dlg.h"
#include "platform/os_version.h"
#include "platform/terminal.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "runlog/file_sink.h"
#include "runlog/logging_ui_host.h"
#include "runlog/run_log.h"

int main(int argc, char** argv) {
  std::string error;
  std::optional<cli::Options> options = cli::ParseCommandLine(argc, argv, error);
  if (!options) {
    std::cerr << cli::UsageErrorText(error);
    return 2;
  }
  if (options->help) {
    std::cout << cli::UsageText();
    return 0;
  }
  if (options->version) {
    std::cout << cli::VersionText();
    return 0;
  }
  if (options->majorVersion) platform::SetReportedMajorVersion(*options->majorVersion);
  std::shared_ptr<runlog::RunLog> log;
  if (options->logFile) {
    auto file = std::make_shared<runlog::FileSink>(std::vector<std::string>{*options->logFile});
    if (!file->Open()) {
      std::cerr << cli::UsageErrorText("cannot write the log \"" + *options->logFile + "\"");
      return 2;
    }
    log = std::make_shared<runlog::RunLog>(file, "cli");
    log->SetTraceEnabled(options->trace);
  }

  platform::MarkUiThread();
  cli::TerminalView view(std::cout, std::cerr, platform::IsTerminal(platform::StdStream::Error));
  view.SetAddress(options->addressBlank, options->address);
  view.SetChecked(options->checkedModules);
  platform::UiHost* previous = platform::SetUiHost(&view);
  // Boxes shown through the host (workers' boxes too) go into the log as well.
  std::optional<runlog::ScopedLoggingUiHost> logged;
  if (log) logged.emplace(*log);

  bool completed;
  {
    CQVUpgradeDlg dlg(view);
    dlg.m_pLog = log;
    dlg.m_strPackageFolder = options->packageFolder;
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
  return completed ? 0 : 1;
}
