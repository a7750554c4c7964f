// Termination requests for programs that run until they are told to stop (the
// simulator) on Windows: Ctrl+C and Ctrl+Break in its console, closing the console,
// logoff and shutdown, and the stop event a parent program sets (process.cpp).
// They arrive on a thread of the system's; WaitForTerminationSignal takes them in
// the waiting thread and answers with the number of the POSIX signal that means
// the same (SIGINT for Ctrl+C, SIGTERM for the others).
#include "platform/win32/windows_api.h"

#include <signal.h>

#include <atomic>

#include "platform/thread.h"
#include "platform/win32/stop_event.h"

namespace platform {
namespace {

HANDLE g_requested = nullptr;  // manual-reset: set by the console handler
HANDLE g_stopEvent = nullptr;  // set by a parent program
std::atomic<int> g_signal{0};

BOOL WINAPI OnConsoleControl(DWORD type) {
  g_signal.store(type == CTRL_C_EVENT ? SIGINT : SIGTERM);
  ::SetEvent(g_requested);
  // Closing the console or logging off ends the process when the handler returns:
  // give the waiting thread time to stop the program in order.
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
    ::Sleep(5000);
  return TRUE;
}

}  // namespace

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
