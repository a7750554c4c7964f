// qvupgrade-cli: the Copy command of the QV450 Upgrade dialog from a terminal.
#include <iostream>
#include <string>
#include <vector>

#include "app/cli/cli_batch.h"
#include "app/cli/cli_options.h"
#include "app/cli/cli_run.h"
#include "app/cli/output_files.h"
#include "app/cli/run_results.h"
#include "platform/code_page.h"
#include "platform/interrupt.h"
#include "platform/socket.h"
#include "platform/terminal.h"
#include "platform/ui.h"
#include "upgrade/application_name.h"

namespace {

// The exit status is the runs' own: a run that the program was asked to stop says so
// in its outcome (130, 143, 129), and one that completed before the request took
// effect completed, whatever came after. The watcher hears that the runs have ended
// in order (a closing console on Windows waits for that).
int EndOfProgram(int status) {
  if (platform::InterruptSignal() != 0) platform::InterruptHandled();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: the signals then reach the watcher alone.
  platform::WatchInterrupts();
  // The application boxes (on standard error) carry the tool's name.
  platform::SetApplicationName(upgrade::kApplicationName);
  // UTF-8, whatever the system: on Windows a --package folder may hold characters
  // that the C run-time's argv (in the ANSI code page) cannot.
  const std::vector<std::string> arguments = platform::CommandLineArguments(argc, argv);
  std::vector<const char*> argumentTexts;
  for (const std::string& a : arguments) argumentTexts.push_back(a.c_str());
  argumentTexts.push_back(nullptr);
  std::string error;
  std::optional<cli::Options> options =
      cli::ParseCommandLine(static_cast<int>(arguments.size()), argumentTexts.data(), error);
  if (!options) {
    std::cerr << cli::UsageErrorText(error);
    return cli::kExitUsage;
  }
  if (options->help) {
    std::cout << cli::UsageText();
    return cli::kExitCompleted;
  }
  if (options->version) {
    std::cout << cli::VersionText();
    return cli::kExitCompleted;
  }
  const bool terminal = platform::IsTerminal(platform::StdStream::Error);
  // --json -: standard output carries the document alone; the status lines, the
  // check's report and the summary table go to standard error with the boxes.
  std::ostream& out = options->JsonToStandardOutput() ? std::cerr : std::cout;
  // Outputs that could not be written, or would replace what they must not, are
  // mistakes on the command line, found before any instrument is touched.
  // A host name given to --ip is resolved here, once: the lock, the log and the run
  // then go by its address, whatever the resolver would answer later.
  if (!cli::ResolveInstrumentNames(*options, platform::ResolveIPv4, error) ||
      !cli::ReadInstrumentFile(*options, error) || !cli::CheckOutputFiles(*options, error)) {
    std::cerr << cli::UsageErrorText(error);
    return cli::kExitUsage;
  }
  if (options->IsBatch()) {
    return EndOfProgram(cli::RunBatch(*options, out, std::cerr, terminal, std::cout));
  }
  return EndOfProgram(cli::RunCopy(*options, out, std::cerr, terminal, std::cout));
}
