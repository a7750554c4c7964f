// The core of every run of qvupgrade-cli, a single one or one of a batch: the Copy
// command (or the checks alone) of one dialog on a view that the caller provides,
// and that instrument's row made from what the run's log gathered.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/cli/cli_options.h"
#include "app/cli/run_results.h"
#include "platform/ui.h"
#include "runlog/run_log.h"
#include "upgrade/copy_forecast.h"
#include "upgrade/dialog_view.h"
#include "upgrade/transfer_method.h"
#include "upgrade/upgrade_text.h"

namespace cli {

// What one Copy, or one check, of the dialog class left beside the facts of its log.
struct DialogRun {
  bool ready = false;  // a check: the instrument would take the package
  bool began = false;  // the run got past its checks into the upgrade
  std::optional<upgrade::CopyForecast> forecast{};  // a ready check's
  std::optional<upgrade::CheckLevel> verified{};    // a run's weakest check of a file
  upgrade::RunWrites writes{};                      // what a run wrote
};

// Runs the Copy command of a dialog on `view` (with options.check its checks alone),
// its boxes, workers' boxes too, through `host`, recorded in `log`; the transfer
// method `method` when given, else as the system's version decides. The calling
// thread plays the user-interface thread. Returns when every worker of the run has
// ended (bounded), so that nothing reaches `view` or `host` afterwards.
DialogRun RunDialog(upgrade::DialogView& view, platform::UiHost& host, const Options& options,
                    std::optional<upgrade::TransferMethod> method,
                    const std::shared_ptr<runlog::RunLog>& log);

// One instrument's row after its run or check, from the facts its log gathered and
// what the dialog left. Its exit status: a check's, ready or not; a run's from whether
// it completed (the view was asked to close) and the error boxes it showed.
BatchRow RowOfRun(const std::string& address, const runlog::RunFacts& facts, bool check,
                  const DialogRun& run, bool completed, int errorBoxes);

}  // namespace cli
