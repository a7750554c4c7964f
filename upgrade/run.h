// One upgrade run as a value in and a value out: a front end says what to do
// (RunRequest), shows what the run reports while it works (RunView), and reads how it
// ended from the RunResult. The outcome is decided once, by Run(): the exit status of
// the command line, its JSON object, the log's last line, the status lines and the
// closing box all come from that one decision, so that no two of them can disagree
// about how a run ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/socket.h"
#include "platform/ui.h"
#include "upgrade/copy_forecast.h"
#include "upgrade/modules.h"
#include "upgrade/transfer_method.h"
#include "upgrade/upgrade_text.h"

namespace runlog {
class RunLog;
enum class RunOutcome;
}

namespace upgrade {

// What to do: the instrument, what to send and how, and what to check afterwards.
struct RunRequest {
  // The instrument's address, first field in the top byte; unset when none was
  // entered (the run then asks for one and stops).
  std::optional<std::uint32_t> address;
  ModuleNames modules;                  // the ticked modules (names of kModules)
  std::optional<std::string> package;   // the folder of Target and MainFrame; unset: beside the program
  std::optional<TransferMethod> method; // unset: the PC's system decides
  unsigned ftpDataPort = 20;            // the PC's data port of the FTP path
  VerifyMode verify = VerifyMode::kContent;
  // A file the drive already holds byte for byte is left as it is (and a check counts
  // it as unchanged instead of as a file to send).
  bool onlyChanged = false;
  // The checks alone: only queries reach the instrument, nothing is written.
  bool checkOnly = false;
};

// How a run ended. A check that finds the instrument ready ends kOk.
enum class RunOutcome {
  kOk,           // completed (a check: the instrument would take the package)
  kRefused,      // stopped before anything could be written: a check said no
  kFailed,       // stopped after the upgrade began: the drive may hold part of it
  kInterrupted,  // the program was asked to stop (Ctrl+C, SIGTERM, a hang-up) first
};

// Where a run stopped, for a result other than kOk.
enum class RunStep {
  kNone,
  kAddress,   // no address was entered
  kLock,      // another run holds the instrument
  kPackage,   // the package cannot be sent whole, or there is none
  kIdentity,  // "*IDN?": unanswered, or not a QV450
  kCapacity,  // version, flash size or free space
  kSpace,     // the package does not fit beside what it replaces
  kForecast,  // a check's read-back of the stored files
  kTransfer,  // the upgrade sequence: connection, folders, files, read-back
};

// How the run ended and what it found on the way.
struct RunResult {
  std::string address;      // dotted; "" when none was entered
  std::string identity;     // the "*IDN?" answer; "" when none came
  std::string version;      // the software version text of "*OPT?"; "" when none was read
  // The drive's figures as the instrument's catalog wrote them.
  std::optional<std::int64_t> usedBytes;
  std::optional<std::int64_t> freeBytes;
  // What the package plan holds for this run's modules (the whole run's bytes, which
  // the run's progress counts against); for a ready check, what the copy would send.
  std::optional<CopyForecast> forecast;
  int filesSent = 0;             // files written whole
  std::uint64_t bytesSent = 0;
  int unchanged = 0;             // files found equal on the drive and left as they were
  std::optional<CheckLevel> verified;  // the weakest check a file of the run had
  bool changed = false;          // the drive is not as it was: a folder made, a file begun
  bool began = false;            // the run got past its checks into the upgrade
  RunOutcome outcome = RunOutcome::kFailed;
  RunStep stoppedAt = RunStep::kNone;
  // The first box that reported an error (its whole text; "" for none), and how many
  // did. A completed run with such a box completed with errors.
  std::string firstError;
  int errorBoxes = 0;
  std::chrono::milliseconds time{0};
  bool checkOnly = false;
};

// What a run shows while it works. The status box, the progress bar, the warning
// label and the dialog's own boxes; the platform host part takes the application's
// boxes (workers' ones too, from their threads), beeps, the wait cursor and the
// repaint between the slices of a wait.
class RunView : public platform::UiHost {
 public:
  // The status box: its whole text replaced; text added at its end (lines end in CR LF).
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void AppendStatusText(const std::string& text) = 0;
  // The dialog's progress bar: the share of the package folder under way, 0-100.
  virtual void SetProgressPos(int percent) = 0;
  // The share of the whole run's bytes sent or found unchanged so far, 0-100; runs
  // once from 0 to 100 over a run, never backwards. A view that shows one figure per
  // run (a batch's line) shows this one.
  virtual void RunProgress(int /*percent*/) {}
  // The red warning "DO NOT TURN OFF THE POWER...", up while the upgrade writes.
  virtual void ShowWarning(bool /*visible*/) {}
  // A box of the dialog's own (its caption is the dialog's).
  virtual int DialogMessageBox(const std::string& text, const std::string& caption,
                               unsigned flags) = 0;
};

// What a front end gives a run besides the request: where the run is logged. Unset: a
// log that keeps nothing.
struct RunSetup {
  std::shared_ptr<runlog::RunLog> log;
};

// Makes one run (the checks, and unless request.checkOnly the upgrade) on the calling
// thread, which plays the user-interface thread, reporting to `view`. Returns when
// every worker of the run has ended (bounded) and its channels are closed, so that
// nothing reaches the view afterwards and the log's last line is the outcome.
RunResult Run(const RunRequest& request, RunView& view, const RunSetup& setup = {});

// The one rule for how a run ended, from whether its command completed, whether it
// had begun to write, and whether the program had been asked to stop by then. A
// request to stop that comes after the command completed changes nothing: the run
// completed, and every witness says so. Pure.
RunOutcome DecideOutcome(bool completed, bool began, bool interruptRequested);
// The outcome as the log's last line words it (a check's: ready / REFUSED). A Copy that
// stopped before it began to write is a failed Copy in the dialog's log. Pure.
runlog::RunOutcome LogOutcome(RunOutcome outcome, bool checkOnly);

}  // namespace upgrade
