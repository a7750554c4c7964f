// qvupgrade-cli: the Copy command of the QV450 Upgrade dialog from a terminal.
#include <iostream>

#include "app/cli/cli_batch.h"
#include "app/cli/cli_options.h"
#include "app/cli/cli_run.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  std::string error;
  std::optional<cli::Options> options = cli::ParseCommandLine(argc, argv, error);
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
  if (options->IsBatch()) {
    if (!cli::ReadInstrumentFile(*options, error)) {
      std::cerr << cli::UsageErrorText(error);
      return cli::kExitUsage;
    }
    return cli::RunBatch(*options, std::cout, std::cerr, terminal);
  }
  return cli::RunCopy(*options, std::cout, std::cerr, terminal);
}
