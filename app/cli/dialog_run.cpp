#include "app/cli/dialog_run.h"

#include "instrument/answers.h"
#include "platform/run_context.h"
#include "upgrade/qvupgrade_dlg.h"

namespace cli {

DialogRun RunDialog(upgrade::DialogView& view, platform::UiHost& host, const Options& options,
                    std::optional<upgrade::TransferMethod> method,
                    const std::shared_ptr<runlog::RunLog>& log) {
  DialogRun result;
  std::shared_ptr<platform::RunContext> run;
  {
    CQVUpgradeDlg dlg(view);
    run = dlg.RunShared();
    dlg.Run().SetUiHost(&host);
    if (method) dlg.SetTransferMethod(*method);
    dlg.SetFtpDataPort(options.ftpDataPort);
    dlg.SetVerifyMode(options.verify);
    dlg.SetOnlyChanged(options.onlyChanged);
    dlg.SetLog(log);
    dlg.SetPackageFolder(options.packageFolder);
    dlg.OnInitDialog();
    if (options.check)
      result.ready = dlg.OnCheck();
    else
      dlg.OnCopy();
    result.began = dlg.UpgradeBegan();
    if (result.ready) result.forecast = dlg.Forecast();
    result.verified = dlg.VerifiedLevel();
    result.writes = dlg.Writes();
  }  // the dialog's end closes the channels a failed run left open
  // A failed transfer returns as soon as its worker has published the failure; the
  // worker may then still be showing its box. The host stays until every worker of
  // the run has ended.
  run->WaitForWorkers(platform::kWorkersEndBoundMs);
  run->SetUiHost(nullptr);
  return result;
}

BatchRow RowOfRun(const std::string& address, const runlog::RunFacts& facts, bool check,
                  const DialogRun& run, bool completed, int errorBoxes) {
  const int status =
      check ? (run.ready ? kExitCompleted : kExitFailed) : ExitStatus(completed, errorBoxes);
  BatchRow row;
  row.address = address;
  row.identity = facts.identity;
  if (auto text = instrument::VersionTextFromOptions(facts.optionsLine)) row.version = *text;
  row.files = facts.filesSent;
  row.bytes = facts.bytesSent;
  row.time = facts.time;
  row.status = status;
  row.message = facts.firstErrorBox;
  row.reason = FirstLine(facts.firstErrorBox);
  row.interrupted = facts.interrupted;
  row.check = check;
  row.used = facts.usedBytes;
  row.free = facts.freeBytes;
  row.upgradeBegan = run.began;
  row.forecast = run.forecast;
  row.verified = run.verified;
  row.writes = run.writes;
  return row;
}

}  // namespace cli
