#include "app/cli/cli_run.h"

#include "app/cli/cli_json.h"
#include "app/cli/run_results.h"
#include "app/cli/terminal_view.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "platform/ui.h"
#include "runlog/file_sink.h"
#include "runlog/run_log.h"

namespace cli {

upgrade::RunRequest RequestOf(const Options& options, std::uint32_t address) {
  upgrade::RunRequest request;
  if (address != 0) request.address = address;
  request.modules = options.modules;
  request.package = options.packageFolder;
  request.method = options.transfer;
  request.ftpDataPort = options.ftpDataPort;
  request.verify = options.verify;
  request.onlyChanged = options.onlyChanged;
  request.checkOnly = options.check;
  return request;
}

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
  if (!sink) sink = std::make_shared<runlog::NullSink>();
  auto log = std::make_shared<runlog::RunLog>(sink, "cli");
  log->SetTraceEnabled(options.trace);

  platform::MarkUiThread();
  TerminalView view(out, err, drawProgress);
  // A log that stops being writable is said once on standard error, whichever thread
  // met it; the run goes on, and its exit status does not change.
  if (file)
    file->SetFailureReport([&view](const std::string& text) {
      view.Notice("qvupgrade-cli: " + text + "; the run goes on without it");
    });

  upgrade::RunSetup setup;
  setup.log = log;
  const upgrade::RunResult result =
      upgrade::Run(RequestOf(options, options.addressBlank ? 0 : options.address), view, setup);
  if (file) file->SetFailureReport(nullptr);
  view.Finish();

  BatchRow row = RowOfResult(result);
  if (auto name = options.hostNames.find(options.address); name != options.hostNames.end())
    row.host = name->second;
  if (options.check) out << FormatCheckReport(row) << std::flush;
  return DeliverJson(options, {row}, document, err, row.status);
}

}  // namespace cli
