// What guards a run beside its checks: the lock that keeps a second run off an
// instrument this PC is already upgrading, and the status line that says once that
// the run's log cannot be written.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/instance_lock.h"
#include "runlog/file_sink.h"
#include "runlog/run_log.h"
#include "tests/upgrade/upgrade_fixture.h"
#include "upgrade/instrument_lock.h"

// Present only where UndefinedBehaviorSanitizer's check of dynamic types is linked in.
extern "C" void __ubsan_handle_dynamic_type_cache_miss() __attribute__((weak));

namespace upgrade_test {
namespace {

class RunGuardTest : public UpgradeFixture {
 protected:
  RunGuardTest() : UpgradeFixture(10) {}
};

// A run of this process or another holds the instrument: the Copy stops at once with
// the stop box, before any connection; the box is on record in the run's log.
TEST_F(RunGuardTest, ACopyOfAnInstrumentHeldElsewhereStopsBeforeItConnects) {
  SimInstrument sim;
  PrepareDrive(sim);
  package_.Write("Target/A.BIN", "a");
  view_.SetAddress(sim.address());
  auto sink = std::make_shared<runlog::FileSink>(
      std::vector<std::string>{package_.path() + "/run.log"});
  auto log = std::make_shared<runlog::RunLog>(sink, "test");
  dlg_.SetLog(log);
  auto held = platform::InstanceLock::TryAcquire(upgrade::InstrumentLockName(sim.address()));
  ASSERT_TRUE(held.Held()) << held.Reason();

  dlg_.OnCopy();

  const std::string busy = upgrade::InstrumentBusyText(sim.address());
  EXPECT_EQ(view_.boxes, (std::vector<FakeDialogView::Box>{
                             {busy, kDialogCaption, platform::MB_ICONHAND}}));
  EXPECT_TRUE(sim.sim().Transcript().empty());
  EXPECT_EQ(view_.closePosts, 0);
  EXPECT_EQ(log->Facts().completed, false);
  EXPECT_EQ(log->Facts().firstErrorBox, busy);

  // Let go, the same dialog upgrades it; the run let its own lock go at its end.
  held.Release();
  dlg_.OnCopy();
  EXPECT_EQ(view_.closePosts, 1);
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("A.BIN")), "a");
  EXPECT_TRUE(platform::InstanceLock::TryAcquire(upgrade::InstrumentLockName(sim.address())).Held());
}

// A lock that cannot be taken for another reason than a holder (here the process may
// open no more files, so the system gives it no socket) refuses the run: the stop box
// names the lock and the system's reason, and nothing reaches the instrument. Unguarded,
// a second run could write the drive at the same time.
TEST_F(RunGuardTest, AnInstrumentLockThatCannotBeTakenRefusesTheRun) {
  // The sanitizer's check of a virtual call tests the object's memory through a pipe of
  // its own; in a process that may open no file it takes every object for a bad one.
  if (&__ubsan_handle_dynamic_type_cache_miss != nullptr)
    GTEST_SKIP() << "UndefinedBehaviorSanitizer needs file descriptors for its own checks";
  SimInstrument sim;
  PrepareDrive(sim);
  package_.Write("Target/A.BIN", "a");
  view_.SetAddress(sim.address());
  int boxes[2];
  ASSERT_EQ(::pipe(boxes), 0);
  // The Copy runs in a child process, whose limit on open files is then none.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NOFILE, &none) != 0) ::_exit(2);
    dlg_.OnCopy();
    std::string shown;
    for (const FakeDialogView::Box& box : view_.boxes) shown += box.text + "\n--\n";
    const bool written = ::write(boxes[1], shown.data(), shown.size()) ==
                         static_cast<ssize_t>(shown.size());
    ::_exit(written && view_.closePosts == 0 ? 0 : 1);
  }
  ::close(boxes[1]);
  std::string shown;
  char piece[512];
  for (ssize_t n; (n = ::read(boxes[0], piece, sizeof piece)) > 0;) shown.append(piece, n);
  ::close(boxes[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the dialog was closed";
  EXPECT_EQ(shown, upgrade::InstrumentLockFailedText(
                       sim.address(), "@" + upgrade::InstrumentLockName(sim.address()),
                       "Too many open files") +
                       "\n--\n");
  EXPECT_TRUE(sim.sim().Transcript().empty());
}

// The dialog's log on a full disk: one status line, after the box was cleared for the
// upgrade, and never again in later Copies of the same dialog. A Copy that stops at a
// check says it too, at its end.
TEST_F(RunGuardTest, ALogThatCannotBeWrittenIsOneStatusLineOfTheDialog) {
  const std::string note =
      "Note: the log \"/dev/full\" cannot be written: No space left on device. The upgrade "
      "goes on without a log.";
  {
    SCOPED_TRACE("completed upgrade, then another");
    SimInstrument sim;
    PrepareDrive(sim);
    package_.Write("Target/A.BIN", "a");
    view_.SetAddress(sim.address());
    dlg_.SetLog(std::make_shared<runlog::RunLog>(
        std::make_shared<runlog::FileSink>(std::vector<std::string>{"/dev/full"}), "dialog"));
    dlg_.OnCopy();
    std::vector<std::string> lines = view_.StatusLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Connecting to QV (" + sim.address() + ") .....");
    EXPECT_EQ(lines[1], note);
    EXPECT_EQ(lines.back(), "Copy completed!");
    EXPECT_EQ(view_.closePosts, 1) << "the run went on";

    dlg_.OnCopy();
    EXPECT_EQ(view_.statusText.find("Note:"), std::string::npos) << view_.statusText;
  }
  {
    SCOPED_TRACE("refused at a check");
    SimInstrument refusing(WithFaults({"no-cpu-option"}));
    view_.SetAddress(refusing.address());
    view_.statusText.clear();
    dlg_.SetLog(std::make_shared<runlog::RunLog>(
        std::make_shared<runlog::FileSink>(std::vector<std::string>{"/dev/full"}), "dialog"));
    dlg_.OnCopy();
    EXPECT_EQ(view_.StatusLines(), std::vector<std::string>{note});
  }
}

}  // namespace
}  // namespace upgrade_test
