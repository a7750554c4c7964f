#include "app/cli/cli_run.h"

#include "app/cli/cli_json.h"
#include "app/cli/dialog_run.h"
#include "app/cli/run_results.h"
#include "app/cli/terminal_view.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "runlog/file_sink.h"
#include "runlog/logging_ui_host.h"
#include "runlog/run_log.h"

namespace cli {

int RunCopy(const Options& options, std::ostream& out, std::ostream& err, bool drawProgress,
            std::ostream& document) {
  std::shared_ptr<runlog::LineSink> sink;
  std::shared_ptr<runlog::FileSink> file;
  // --log-dir for one instrument: its log is DIR/ADDRESS.log, as in a batch.
  std::optional<std::string> logFile = options.logFile;
  if (!logFile && options.logDir)
    logFile = platform::JoinPath(*options.logDir, platform::DottedAddress(options.address) + ".log");
  if (logFile) {
    // Looked at before the run (CheckOutputFiles); opened at the run's first line.
    file = std::make_shared<runlog::FileSink>(std::vector<std::string>{*logFile});
    sink = file;
  }
  // Without --log the run is still logged, into nothing: its facts make the check's
  // report and the JSON document.
  if (!sink) sink = std::make_shared<runlog::NullSink>();
  auto log = std::make_shared<runlog::RunLog>(sink, "cli");
  log->SetTraceEnabled(options.trace);

  platform::MarkUiThread();
  TerminalView view(out, err, drawProgress);
  view.SetAddress(options.addressBlank, options.address);
  view.SetChecked(options.checkedModules);
  // Boxes shown through the run's host (workers' boxes too) go into the log as well.
  runlog::LoggingUiHost logged(view, *log);
  // A log that stops being writable is said once on standard error, whichever thread
  // met it; the run goes on, and its exit status does not change.
  if (file)
    file->SetFailureReport([&view](const std::string& text) {
      view.Notice("qvupgrade-cli: " + text + "; the run goes on without it");
    });

  const DialogRun run = RunDialog(view, logged, options, options.transfer, log);
  if (file) file->SetFailureReport(nullptr);
  view.Finish();

  BatchRow row = RowOfRun(platform::DottedAddress(options.address), log->Facts(), options.check,
                          run, view.CloseRequested(), view.ErrorBoxesShown());
  if (auto name = options.hostNames.find(options.address); name != options.hostNames.end())
    row.host = name->second;
  if (options.check) out << FormatCheckReport(row) << std::flush;
  return DeliverJson(options, {row}, document, err, row.status);
}

}  // namespace cli
