#include "platform/win32/windows_api.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "app/package_option.h"
#include "app/win32/win32_main.h"
#include "platform/code_page.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // The folder in UTF-8, read from the wide-character command line.
  const std::vector<std::string> arguments = platform::CommandLineArguments(__argc, __argv);
  std::vector<const char*> argumentTexts;
  for (const std::string& a : arguments) argumentTexts.push_back(a.c_str());
  return qvwin::RunProgram(instance, app::PackageFolderOption(static_cast<int>(arguments.size()),
                                                              argumentTexts.data()));
}
