#include "upgrade/run.h"

#include <atomic>
#include <mutex>

#include "instrument/answers.h"
#include "platform/socket.h"
#include "platform/run_context.h"
#include "platform/thread.h"
#include "runlog/line_sink.h"
#include "runlog/logging_ui_host.h"
#include "runlog/run_log.h"
#include "upgrade/qvupgrade_dlg.h"

namespace upgrade {
namespace {

// The dialog's controls as a request fills them (the address field, the module check
// boxes), its status box, bar, warning label and boxes shown through the front end's
// view, and every box that reports an error counted and the first one kept: a run
// that completed after such a box completed with errors.
class RequestView : public DialogView, public platform::UiHost {
 public:
  RequestView(const RunRequest& request, RunView& view) : request_(request), view_(view) {}

  int ErrorBoxes() const { return errorBoxes_.load(); }
  std::string FirstError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstError_;
  }

  // DialogView
  bool AddressIsBlank() override { return !request_.address; }
  std::uint32_t AddressValue() override { return request_.address.value_or(0); }
  void FocusControl(int) override {}
  void SetStatusText(const std::string& text) override { view_.SetStatusText(text); }
  void AppendStatusText(const std::string& text) override { view_.AppendStatusText(text); }
  void SetProgressPos(int percent) override { view_.SetProgressPos(percent); }
  void RunProgress(int percent) override { view_.RunProgress(percent); }
  bool IsChecked(int id) override {
    for (const QvModule& m : kQvModules)
      if (m.control == id)
        for (const std::string& name : request_.modules)
          if (name == m.name) return true;
    return false;
  }
  void ShowControl(int id, bool visible) override {
    if (id == IDC_WARNING) view_.ShowWarning(visible);
  }
  int DialogMessageBox(const std::string& text, const std::string& caption,
                       unsigned flags) override {
    Count(text, flags);
    return view_.DialogMessageBox(text, caption, flags);
  }
  void PostClose() override {}
  void EndDialog(int) override {}

  // platform::UiHost: also called by the run's workers, from their threads.
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    Count(text, flags);
    return view_.MessageBox(text, caption, flags);
  }
  void Beep(unsigned type) override { view_.Beep(type); }
  void BeginWaitCursor() override { view_.BeginWaitCursor(); }
  void EndWaitCursor() override { view_.EndWaitCursor(); }
  void Repaint() override { view_.Repaint(); }

 private:
  void Count(const std::string& text, unsigned flags) {
    // Every box but the information box reports an error (the closing "Copy
    // successfully completed !" is the only information box of a run).
    if ((flags & platform::MB_ICONMASK) == platform::MB_ICONINFORMATION) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (errorBoxes_++ == 0) firstError_ = text;
  }

  const RunRequest& request_;
  RunView& view_;
  mutable std::mutex mutex_;
  std::atomic<int> errorBoxes_{0};
  std::string firstError_;
};

}  // namespace

RunOutcome DecideOutcome(bool completed, bool began, bool interruptRequested) {
  if (completed) return RunOutcome::kOk;
  if (interruptRequested) return RunOutcome::kInterrupted;
  return began ? RunOutcome::kFailed : RunOutcome::kRefused;
}

runlog::RunOutcome LogOutcome(RunOutcome outcome, bool checkOnly) {
  switch (outcome) {
    case RunOutcome::kOk:
      return checkOnly ? runlog::RunOutcome::kReady : runlog::RunOutcome::kCompleted;
    case RunOutcome::kInterrupted:
      return runlog::RunOutcome::kInterrupted;
    case RunOutcome::kRefused:
    case RunOutcome::kFailed:
      break;
  }
  return checkOnly ? runlog::RunOutcome::kRefused : runlog::RunOutcome::kFailed;
}

RunResult Run(const RunRequest& request, RunView& view, const RunSetup& setup) {
  // Without a log of the front end's the run still keeps one, into nothing: the
  // instrument's answers on record are what the result reports.
  std::shared_ptr<runlog::RunLog> log =
      setup.log ? setup.log
                : std::make_shared<runlog::RunLog>(std::make_shared<runlog::NullSink>(), "run");
  RequestView dialogView(request, view);
  // Boxes shown through the run's host (workers' boxes too) go into the log as well.
  runlog::LoggingUiHost logged(dialogView, *log);

  RunResult result;
  result.checkOnly = request.checkOnly;
  bool completed = false;
  std::shared_ptr<platform::RunContext> context;
  {
    CQVUpgradeDlg dlg(dialogView);
    context = dlg.RunShared();
    context->SetUiHost(&logged);
    if (request.method) dlg.SetTransferMethod(*request.method);
    dlg.SetFtpDataPort(request.ftpDataPort);
    dlg.SetVerifyMode(request.verify);
    dlg.SetOnlyChanged(request.onlyChanged);
    dlg.SetLog(log);
    dlg.SetPackageFolder(request.package);
    dlg.OnInitDialog();
    completed = dlg.CopyCommand(request.checkOnly);
    result.began = dlg.UpgradeBegan();
    // The outcome follows the status line the command chose: a request to stop that
    // comes later, while the channels close, changes neither.
    result.outcome = DecideOutcome(completed, result.began, dlg.StoppedByInterrupt());
    result.stoppedAt = dlg.StoppedAt();
    if (request.checkOnly) result.forecast = dlg.Forecast();
    result.verified = dlg.VerifiedLevel();
    result.unchanged = dlg.Writes().unchanged;
    result.changed = dlg.Writes().changed;
    dlg.ShowLogFailure();
  }  // the dialog's end closes the channels a failed run left open (FTP says QUIT)
  // A failed transfer returns as soon as its worker has published the failure; the
  // worker may then still be showing its box. The host stays until every worker of
  // the run has ended, and the outcome is written after the last line of the run.
  context->WaitForWorkers(platform::kWorkersEndBoundMs);
  log->EndRun(LogOutcome(result.outcome, request.checkOnly));
  context->SetUiHost(nullptr);

  const runlog::RunFacts facts = log->Facts();
  if (request.address) result.address = platform::DottedAddress(*request.address);
  result.identity = facts.identity;
  if (auto text = instrument::VersionTextFromOptions(facts.optionsLine)) result.version = *text;
  result.usedBytes = facts.usedBytes;
  result.freeBytes = facts.freeBytes;
  result.filesSent = facts.filesSent;
  result.bytesSent = facts.bytesSent;
  result.time = facts.time;
  result.errorBoxes = dialogView.ErrorBoxes();
  result.firstError = dialogView.FirstError();
  return result;
}

}  // namespace upgrade
