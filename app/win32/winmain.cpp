// QVUpgrade.exe: the upgrade tool's dialog program on Windows.
//   QVUpgrade [--ip ADDRESS] [--package DIR]
//   QVUpgrade --help | --version
#include "platform/win32/windows_api.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "app/dialog_options.h"
#include "app/win32/win32_main.h"
#include "platform/code_page.h"
#include "platform/ui.h"
#include "upgrade/application_name.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // The arguments in UTF-8, read from the wide-character command line.
  const std::vector<std::string> arguments = platform::CommandLineArguments(__argc, __argv);
  std::vector<const char*> argumentTexts;
  for (const std::string& a : arguments) argumentTexts.push_back(a.c_str());
  std::string error;
  const std::optional<app::DialogOptions> options = app::ParseDialogOptions(
      static_cast<int>(argumentTexts.size()), argumentTexts.data(), /*leaveUnknown=*/false, error);
  // A program without a console answers in a box.
  platform::SetApplicationName(upgrade::kApplicationName);
  if (!options) {
    platform::AppMessageBox(app::DialogUsageErrorText(error), platform::MB_ICONHAND);
    return 2;
  }
  if (options->help || options->version) {
    platform::AppMessageBox(options->help ? app::DialogUsageText() : app::DialogVersionText(),
                            platform::MB_ICONINFORMATION);
    return 0;
  }
  return qvwin::RunProgram(instance, options->package);
}
