#include "platform/ui.h"

#include <iostream>
#include <mutex>
#include <thread>

#include "platform/interrupt.h"
#include "platform/run_context.h"
#include "platform/thread.h"
#include "platform/wait_step.h"

namespace platform {
namespace {

// Without a front end, boxes go to standard error and are taken as answered "OK".
class StderrHost : public UiHost {
 public:
  int MessageBox(const std::string& text, const std::string& caption, unsigned) override {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::cerr << caption << ": " << text << std::endl;
    return IDOK;
  }
  void Beep(unsigned) override {}
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  void Repaint() override {}
};

StderrHost g_defaultHost;
std::atomic<UiHost*> g_host{nullptr};
std::atomic<std::thread::id> g_uiThread{};
std::atomic<const char*> g_applicationName{""};

}  // namespace

UiHost& Ui() {
  if (RunContext* run = CurrentRun()) {
    if (UiHost* own = run->Host()) return *own;
  }
  UiHost* host = g_host.load();
  return host ? *host : g_defaultHost;
}

UiHost* SetUiHost(UiHost* host) { return g_host.exchange(host); }

void SetApplicationName(const char* name) { g_applicationName.store(name ? name : ""); }

const char* ApplicationName() { return g_applicationName.load(); }

// The user-interface thread's waits repaint the window between their slices.
void MarkUiThread() {
  g_uiThread.store(std::this_thread::get_id());
  SetWaitStep(&RepaintIfUiThread);
}

void UnmarkUiThread() { g_uiThread.store(std::thread::id()); }

bool IsUiThread() { return g_uiThread.load() == std::this_thread::get_id(); }

void RepaintIfUiThread() {
  if (IsUiThread()) Ui().Repaint();
}

int AppMessageBox(const std::string& text, unsigned flags) {
  // Once the program is asked to stop, no box waits for a click: the run ends and
  // says once that it was interrupted.
  if (InterruptRequested()) return IDOK;
  if ((flags & MB_ICONMASK) == 0) flags |= MB_ICONEXCLAMATION;
  return Ui().MessageBox(text, ApplicationName(), flags);
}

int WaitForTransferState(const WaitableState& state, int repaintPeriodMs) {
  return WaitForTransferState(state, repaintPeriodMs, nullptr);
}

int WaitForTransferState(const WaitableState& state, int repaintPeriodMs,
                         const std::function<bool()>& giveUp) {
  const std::chrono::milliseconds period(repaintPeriodMs);
  int value;
  while ((value = state.WaitWhile(0, period)) == 0) {
    RepaintIfUiThread();
    if (giveUp && giveUp()) return state.load();
  }
  return value;
}

}  // namespace platform
