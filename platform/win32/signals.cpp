// Termination requests for programs that run until they are told to stop (the
// simulator) on Windows: Ctrl+C and Ctrl+Break in its console, closing the console,
// logoff and shutdown, and the stop event a parent program sets (process.cpp).
// They arrive on a thread of the system's; WaitForTerminationSignal takes them in
// the waiting thread and answers with the number of the POSIX signal that means
// the same (SIGINT for Ctrl+C, SIGTERM for the others). The upgrade tool's console
// program takes the same events as its interrupt request (interrupt.h) through a
// handler of its own.
#include "platform/win32/windows_api.h"

#include <signal.h>

#include <atomic>

#include "platform/interrupt.h"
#include "platform/thread.h"
#include "platform/win32/stop_event.h"

namespace platform {
namespace {

HANDLE g_requested = nullptr;  // manual-reset: set by the console handler
HANDLE g_stopEvent = nullptr;  // set by a parent program
std::atomic<int> g_signal{0};

bool EndsProcessOnReturn(DWORD type) {
  return type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
}

BOOL WINAPI OnConsoleControl(DWORD type) {
  g_signal.store(type == CTRL_C_EVENT ? SIGINT : SIGTERM);
  ::SetEvent(g_requested);
  // Closing the console or logging off ends the process when the handler returns:
  // give the waiting thread time to stop the program in order.
  if (EndsProcessOnReturn(type)) ::Sleep(5000);
  return TRUE;
}

// Set by InterruptHandled once the program has ended its runs in order.
HANDLE g_interruptHandled = nullptr;

// The system ends the process a few seconds (5 on current Windows) after it has
// asked a console program to close: the orderly end must fit in before that.
constexpr DWORD kCloseEndBoundMs = 4500;

// The handler of the interrupt watcher, on a thread of the system's.
BOOL WINAPI OnInterruptControl(DWORD type) {
  if (InterruptRequested()) {
    // A second request: end at once. The system closes the sockets; an armed data
    // connection goes out with a reset.
    ::TerminateProcess(::GetCurrentProcess(),
                       static_cast<UINT>(InterruptExitStatus(InterruptSignal())));
    return TRUE;
  }
  RequestInterrupt(type == CTRL_C_EVENT ? SIGINT : SIGTERM);
  // Returning ends the process at once for these: wait for the orderly end first.
  if (EndsProcessOnReturn(type)) ::WaitForSingleObject(g_interruptHandled, kCloseEndBoundMs);
  return TRUE;
}

}  // namespace

void WatchInterrupts() {
  if (g_interruptHandled != nullptr) return;
  g_interruptHandled = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(OnInterruptControl, TRUE);
}

void InterruptHandled() {
  if (g_interruptHandled != nullptr) ::SetEvent(g_interruptHandled);
}

void BlockTerminationSignals() {
  if (g_requested != nullptr) return;
  g_requested = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_stopEvent =
      ::CreateEventA(nullptr, TRUE, FALSE, StopEventName(::GetCurrentProcessId()).c_str());
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

int WaitForTerminationSignal() {
  BlockTerminationSignals();
  HANDLE events[2] = {g_requested, g_stopEvent};
  const DWORD count = g_stopEvent != nullptr ? 2 : 1;
  DWORD which = ::WaitForMultipleObjects(count, events, FALSE, INFINITE);
  if (which == WAIT_OBJECT_0) return g_signal.load();
  return SIGTERM;
}

}  // namespace platform
