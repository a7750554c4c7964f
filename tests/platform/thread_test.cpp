// Workers and the front ends' wait for them: a front end takes its UI host down only
// after every worker, a failed one still showing its box included, has ended.
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <condition_variable>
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

}  // namespace
