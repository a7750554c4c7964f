// The dialog program's one command-line option, --package DIR: the folder that holds
// Target and MainFrame. An installed program (the Linux package puts it in /usr/bin)
// has no release beside it; without the option the folders are looked up beside the
// executable as always.
#pragma once

#include <optional>
#include <string>

namespace app {

// The folder of the last "--package DIR" (or "--package=DIR") in argv[1..]; nothing
// when the option is absent or has no folder after it. Other arguments are left to
// the toolkit.
inline std::optional<std::string> PackageFolderOption(int argc, const char* const* argv) {
  std::optional<std::string> folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--package" && i + 1 < argc && argv[i + 1][0] != '\0') {
      folder = argv[++i];
    } else if (arg.rfind("--package=", 0) == 0 && arg.size() > 10) {
      folder = arg.substr(10);
    }
  }
  return folder;
}

}  // namespace app
