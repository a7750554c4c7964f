// Whether the test runs under wine, the Windows layer on Linux that runs the Windows
// build's suites here. Wine differs from Windows in a few reports of its sockets
// (see docs/decisions/0051-wine-differences.md); a test that meets one accepts wine's answer
// only when this is true, so on a real Windows PC the Windows answer is required.
#pragma once

#ifdef _WIN32
#include "platform/win32/windows_api.h"
#endif

namespace testing_support {

inline bool RunningUnderWine() {
#ifdef _WIN32
  HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace testing_support
