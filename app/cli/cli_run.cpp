#include "app/cli/cli_run.h"

#include "app/cli/cli_batch.h"
#include "app/cli/cli_json.h"
#include "app/cli/terminal_view.h"
#include "platform/control_escape.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "runlog/file_sink.h"
#include "runlog/logging_ui_host.h"
#include "runlog/run_log.h"
#include "upgrade/upgrade_text.h"

namespace cli {

int ExitStatus(bool completed, int errorBoxes) {
  if (!completed) return kExitFailed;
  return errorBoxes > 0 ? kExitCompletedWithErrors : kExitCompleted;
}

namespace {

// To tenths, with a point whatever the locale.
std::string Tenths(double value) {
  const long long tenths = static_cast<long long>(value * 10.0 + 0.5);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

std::string FormatCheckReport(const BatchRow& row) {
  // The instrument's words, each on its line of the report with its control
  // characters written out.
  auto shown = [](const std::string& text) {
    return platform::EscapeControls(text, platform::ControlEscape::kLine);
  };
  std::string text = "Address:    " + row.address + "\n";
  if (!row.identity.empty()) text += "Identity:   " + shown(row.identity) + "\n";
  if (!row.version.empty()) text += "Version:    " + shown(row.version) + "\n";
  if (row.used && row.free)
    text += "Drive:      " + runlog::SignedGroupedDigits(*row.used) + " bytes used, " +
            runlog::SignedGroupedDigits(*row.free) + " bytes free\n";
  if (row.forecast) {
    const upgrade::CopyForecast& f = *row.forecast;
    text += "Would send: " + std::to_string(f.folders) + " folders, " + std::to_string(f.files) +
            " files, " + runlog::GroupedDigits(f.bytes) + " bytes (" +
            (f.method == upgrade::TransferMethod::kFtp ? "FTP" : "block") + " path)\n";
    // The round trip in tenths of a millisecond: a LAN's is a millisecond or two.
    text += "Estimate:   " + Tenths(f.seconds) + " s (round trip " + Tenths(f.roundTripMs) +
            " ms)\n";
  }
  return text + "Verdict:    " + shown(ResultText(row)) + "\n";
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

  const BatchRow row = RowOfRun(platform::DottedAddress(options.address), log->Facts(),
                                options.check, run, view.CloseRequested(), view.ErrorBoxesShown());
  if (options.check) out << FormatCheckReport(row) << std::flush;
  return DeliverJson(options, {row}, document, err, row.status);
}

}  // namespace cli
