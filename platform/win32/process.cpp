// Child programs and this program's memory on Windows.
//
// A console program on Windows has no SIGTERM. A child started here is asked to end
// through a named event, "Local\qv450-stop-<process id>", which the child's
// WaitForTerminationSignal (signals.cpp) watches beside Ctrl+C and Ctrl+Break; a
// child that has not ended within the bound is terminated.
#include "platform/win32/windows_api.h"

// psapi.dll's own entry points (present since Windows XP), not the ones kernel32
// took over in Windows 7.
#define PSAPI_VERSION 1
#include <psapi.h>

#include "platform/process.h"
#include "platform/win32/stop_event.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {
// How long a child may take to end after the request before it is terminated.
constexpr DWORD kStopBoundMs = 10000;

// One argument quoted so that the child's C runtime reads it back unchanged.
std::string QuoteArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
    return argument;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') quoted.append(backslashes * 2 + 1, '\\');
    else quoted.append(backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}
}  // namespace

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments) {
  Stop();
  std::string commandLine = QuoteArgument(program);
  for (const auto& a : arguments) commandLine += " " + QuoteArgument(a);
  // The wide-character call: the program's path and the arguments are UTF-8 and may
  // hold characters the ANSI code page lacks. CreateProcessW may write into the
  // command line, so it gets a buffer of its own.
  std::wstring wideCommandLine = win32::Widen(commandLine);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(win32::Widen(program).c_str(), wideCommandLine.data(), nullptr, nullptr,
                        FALSE, 0, nullptr, nullptr, &startup, &info))
    return false;
  ::CloseHandle(info.hThread);
  pid_ = static_cast<int>(info.dwProcessId);
  handle_ = reinterpret_cast<std::intptr_t>(info.hProcess);
  return true;
}

int ChildProcess::Stop() {
  if (pid_ <= 0) return -1;
  HANDLE process = reinterpret_cast<HANDLE>(handle_);
  // A child that has only just started may not have made its event yet.
  const std::string name = StopEventName(static_cast<DWORD>(pid_));
  HANDLE stop = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str());
  for (DWORD waited = 0; stop == nullptr && waited < kStopBoundMs &&
                         ::WaitForSingleObject(process, 20) == WAIT_TIMEOUT;
       waited += 20)
    stop = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str());
  bool ended;
  if (stop != nullptr) {
    ::SetEvent(stop);
    ::CloseHandle(stop);
    ended = ::WaitForSingleObject(process, kStopBoundMs) == WAIT_OBJECT_0;
  } else {
    ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;  // it ended by itself
  }
  int result = -1;
  DWORD code = 0;
  if (ended && ::GetExitCodeProcess(process, &code)) result = static_cast<int>(code);
  if (!ended) {
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, kStopBoundMs);
  }
  ::CloseHandle(process);
  pid_ = -1;
  handle_ = 0;
  return result;
}

std::uint64_t ResidentSetBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.WorkingSetSize;
}

std::uint64_t PeakResidentSetBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

// Windows keeps the peak working set for the life of the process.
bool ResetPeakResidentSet() { return false; }

}  // namespace platform
