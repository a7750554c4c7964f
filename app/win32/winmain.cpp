// QVUpgrade.exe: the upgrade tool's dialog program on Windows.
//   QVUpgrade [--ip ADDRESS] [--package DIR]
//   QVUpgrade --help | --version
#include "platform/win32/windows_api.h"

#include <string>
#include <vector>

#include "app/win32/win32_main.h"
#include "platform/code_page.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // The arguments in UTF-8, read from the wide-character command line (a package
  // folder may be named beyond the ANSI code page).
  const std::vector<std::string> arguments = platform::CommandLineArguments(__argc, __argv);
  std::vector<const char*> argumentTexts;
  for (const std::string& a : arguments) argumentTexts.push_back(a.c_str());
  return qvwin::ProgramMain(instance, static_cast<int>(arguments.size()), argumentTexts.data());
}
