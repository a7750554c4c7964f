// Workers and the front ends' wait for them: a front end takes its UI host down only
// after every worker, a failed one still showing its box included, has ended.
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "tests/support/recording_ui.h"

namespace {

// A latch the test opens to let its workers end.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }
  // False when the gate stayed shut for `boundMs`.
  bool PassWithin(int boundMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(boundMs), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Set, without any lock, when the last reference to a worker's data goes: what the
// waiting thread may read once the wait is over.
struct Released {
  explicit Released(bool& flag) : flag_(flag) {}
  ~Released() { flag_ = true; }
  bool& flag_;
};

TEST(WaitForWorkers, EndsOnlyWhenEveryWorkerHasLetGoOfItsData) {
  ASSERT_EQ(platform::WorkersRunning(), 0);
  EXPECT_TRUE(platform::WaitForWorkers(0));  // nothing to wait for

  Gate gate;
  bool firstDone = false, secondDone = false;
  bool firstReleased = false, secondReleased = false;
  auto start = [&](bool& done, bool& released) {
    auto data = std::make_shared<Released>(released);
    return platform::StartWorker([&gate, &done, data] {
      gate.Pass();
      done = true;
    });
  };
  ASSERT_TRUE(start(firstDone, firstReleased));
  ASSERT_TRUE(start(secondDone, secondReleased));
  EXPECT_EQ(platform::WorkersRunning(), 2);
  EXPECT_FALSE(platform::WaitForWorkers(50));  // both held at the gate

  gate.Open();
  ASSERT_TRUE(platform::WaitForWorkers(20000));
  EXPECT_EQ(platform::WorkersRunning(), 0);
  // Plain reads: the sanitizer build reports them unless the wait ordered them after
  // the workers' writes.
  EXPECT_TRUE(firstDone && secondDone);
  EXPECT_TRUE(firstReleased && secondReleased);

  // A worker that could not be started is not waited for.
  platform::SetStartWorkerFails(true);
  const bool started = platform::StartWorker([] {});
  platform::SetStartWorkerFails(false);
  EXPECT_FALSE(started);
  EXPECT_EQ(platform::WorkersRunning(), 0);
  EXPECT_TRUE(platform::WaitForWorkers(0));
}

// A host in the manner of a GUI toolkit: a worker's box is handed to the
// user-interface thread, which shows it from its repaint, and the worker waits for
// the answer. The user leaves the first box open longer than the whole bound.
class QueuedBoxUi : public testing_support::RecordingUi {
 public:
  explicit QueuedBoxUi(int firstBoxOpenMs) : firstBoxOpenMs_(firstBoxOpenMs) {}
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++asked_;
    answered_.wait(lock, [&] { return closeAll_ || shown_ >= asked_; });
    lock.unlock();
    return RecordingUi::MessageBox(text, caption, flags);
  }
  void Repaint() override {
    RecordingUi::Repaint();
    std::unique_lock<std::mutex> lock(mutex_);
    if (shown_ >= asked_) return;
    if (shown_ == 0) {
      lock.unlock();
      platform::SleepMs(firstBoxOpenMs_);
      lock.lock();
    }
    ++shown_;
    answered_.notify_all();
  }
  // Answers every box, now and later, without a repaint: a wait that failed must not
  // leave the worker blocked in a host that is about to go.
  void CloseEveryBox() {
    std::lock_guard<std::mutex> lock(mutex_);
    closeAll_ = true;
    answered_.notify_all();
  }

 private:
  const int firstBoxOpenMs_;
  bool closeAll_ = false;
  std::mutex mutex_;
  std::condition_variable answered_;
  int asked_ = 0;
  int shown_ = 0;
};

TEST(WaitForWorkers, ShowsTheWorkersBoxesHoweverLongTheUserTakes) {
  constexpr int kBoundMs = 500;
  platform::MarkUiThread();  // the test plays the user-interface thread
  QueuedBoxUi ui(3 * kBoundMs);
  // As a failed worker does: a socket error box, then its own.
  ASSERT_TRUE(platform::StartWorker([] {
    platform::AppMessageBox("Connection refused.", platform::MB_ICONHAND);
    platform::AppMessageBox("Error: cannot Connect", platform::MB_ICONHAND);
  }));
  EXPECT_TRUE(platform::WaitForWorkers(kBoundMs));
  EXPECT_EQ(ui.Boxes(), (std::vector<std::string>{"Connection refused.", "Error: cannot Connect"}));
  ui.CloseEveryBox();
  ASSERT_TRUE(platform::WaitForWorkers(20000));
}

// ---------------------------------------------------------------- transfer waits

// Counts repaints and lets a test act on the n-th one.
class RepaintCountingUi : public testing_support::RecordingUi {
 public:
  std::function<void(int)> onRepaint;
  void Repaint() override {
    RecordingUi::Repaint();
    if (onRepaint) onRepaint(Repaints());
  }
};

// The user-interface thread waits with a repaint period far longer than the worker
// needs: a wait that slept out its period before looking would repaint once per
// transfer, a wait on the worker's event not at all. Many rounds in a row also show
// that no wake-up is lost between the waiter's test and its sleep.
TEST(WaitForTransferState, ReturnsWhenTheWorkerPublishesNotAtTheNextTick) {
  constexpr int kLongPeriodMs = 20000;
  platform::MarkUiThread();
  RepaintCountingUi ui;
  for (int round = 0; round < 50; ++round) {
    auto state = std::make_shared<platform::WaitableState>();
    const int result = round % 2 == 0 ? 1 : -1;
    ASSERT_TRUE(platform::StartWorker([state, result] { *state = result; }));
    EXPECT_EQ(platform::WaitForTransferState(*state, kLongPeriodMs), result);
  }
  EXPECT_EQ(ui.Repaints(), 0);
  platform::UnmarkUiThread();
  ASSERT_TRUE(platform::WaitForWorkers(20000));
}

// While the worker runs the window is repainted, period after period: this worker
// ends only after the third repaint (or gives up, failing the test, after a bound).
TEST(WaitForTransferState, RepaintsWhileTheWorkerRuns) {
  platform::MarkUiThread();
  RepaintCountingUi ui;
  auto state = std::make_shared<platform::WaitableState>();
  auto gate = std::make_shared<Gate>();
  ui.onRepaint = [gate](int repaints) {
    if (repaints == 3) gate->Open();
  };
  ASSERT_TRUE(platform::StartWorker([state, gate] { *state = gate->PassWithin(20000) ? 1 : -1; }));
  EXPECT_EQ(platform::WaitForTransferState(*state, 10), 1);
  EXPECT_EQ(ui.Repaints(), 3);
  platform::UnmarkUiThread();
  ASSERT_TRUE(platform::WaitForWorkers(20000));
}

// The give-up question is asked once per repaint while the worker is silent, and
// ends the wait with the state as it is (0).
TEST(WaitForTransferState, GiveUpIsAskedAfterEachRepaint) {
  platform::MarkUiThread();
  RepaintCountingUi ui;
  platform::WaitableState state;
  int asked = 0;
  EXPECT_EQ(platform::WaitForTransferState(state, 5, [&] { return ++asked == 2; }), 0);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ui.Repaints(), 2);
  platform::UnmarkUiThread();
}

TEST(WaitableState, CompareExchangePublishesOnlyFromTheExpectedValue) {
  platform::WaitableState state;
  int expected = 0;
  EXPECT_TRUE(state.compare_exchange_strong(expected, -1));
  EXPECT_EQ(state.WaitWhile(0, std::chrono::milliseconds(20000)), -1);
  expected = 0;
  EXPECT_FALSE(state.compare_exchange_strong(expected, 1));
  EXPECT_EQ(expected, -1);
  EXPECT_EQ(state.load(), -1);
}

}  // namespace
