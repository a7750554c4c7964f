#include "app/dialog_options.h"

#include <cstdint>

#include "platform/address_text.h"
#include "platform/program_folder.h"
#include "platform/socket.h"
#include "qv_version.h"
#include "upgrade/package_plan.h"

namespace app {
namespace {

constexpr const char* kProgram = "QVUpgrade";

// The value of a "--name VALUE" or "--name=VALUE" argument at argv[i] (i moves past a
// separate value); nothing when argv[i] is not that option. `error` is set when the
// option is there without a value.
std::optional<std::string> OptionValue(const char* name, int argc, const char* const* argv,
                                       int& i, std::string& error) {
  const std::string arg = argv[i];
  const std::string option = std::string("--") + name;
  if (arg == option) {
    if (i + 1 >= argc || argv[i + 1][0] == '\0') {
      error = option + " needs a value";
      return std::nullopt;
    }
    return std::string(argv[++i]);
  }
  if (arg.rfind(option + "=", 0) == 0) {
    std::string value = arg.substr(option.size() + 1);
    if (!value.empty()) return value;
    error = option + " needs a value";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> DialogAddress(const std::string& text, std::string& problem) {
  const std::string notAnAddress =
      "\"" + text + "\" is no IPv4 address (four numbers 0-255 joined by dots)";
  bool blank = true;
  std::uint32_t value = 0;
  if (!platform::ParseAddressFields(text, blank, value)) problem = notAnAddress;
  // The control shows a blank field as empty; an address given or remembered has four.
  for (std::size_t at = 0; problem.empty() && at <= text.size(); ++at) {
    const bool fieldEnds = at == text.size() || text[at] == '.';
    if (fieldEnds && (at == 0 || text[at - 1] == '.')) problem = notAnAddress;
  }
  if (problem.empty()) {
    problem = platform::AddressProblem(blank, value);
    if (!problem.empty()) problem = "\"" + text + "\": " + problem;
  }
  if (!problem.empty()) return std::nullopt;
  return platform::DottedAddress(value);
}

DialogStart ChooseDialogStart(const DialogOptions& options, const std::string& programFolder,
                              const std::optional<std::string>& rememberedAddress,
                              const std::optional<std::string>& rememberedPackage) {
  DialogStart start;
  start.address = options.address;
  // A remembered value that is no longer (or never was) an instrument's address is left
  // out: the store may have been edited by hand, or written by another version.
  std::string problem;
  if (!start.address && rememberedAddress) start.address = DialogAddress(*rememberedAddress, problem);
  start.package = options.package;
  // A release unpacked with the program in it is what the engineer means to send: the
  // run looks there. A system folder such as /usr/bin is never such a release. Else the
  // folder chosen last time, while it still holds a package (an empty path would name
  // Target and MainFrame at the root).
  const bool besideProgram = !programFolder.empty() &&
                             !platform::IsSystemProgramFolder(programFolder) &&
                             upgrade::HoldsPackageFolders(programFolder);
  if (!start.package && !besideProgram && rememberedPackage &&
      !rememberedPackage->empty() && upgrade::HoldsPackageFolders(*rememberedPackage))
    start.package = rememberedPackage;
  return start;
}

std::optional<DialogOptions> ParseDialogOptions(int argc, const char* const* argv,
                                                bool leaveUnknown, std::string& error) {
  DialogOptions options;
  error.clear();
  bool folderArgument = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "--version") {
      (arg == "--help" ? options.help : options.version) = true;
      return options;
    }
    if (auto address = OptionValue("ip", argc, argv, i, error)) {
      std::string problem;
      options.address = DialogAddress(*address, problem);
      if (!options.address) {
        error = "--ip: " + problem;
        return std::nullopt;
      }
    } else if (auto package = OptionValue("package", argc, argv, i, error)) {
      options.package = std::move(package);
    } else if (!error.empty()) {
      return std::nullopt;
    } else if (!leaveUnknown && !arg.empty() && arg[0] != '-' && !folderArgument) {
      // A folder named alone is the package: the menu entry passes a folder dropped on
      // it that way ("QVUpgrade %f"), and nothing when none was dropped.
      options.package = arg;
      folderArgument = true;
    } else if (!leaveUnknown) {
      error = arg.rfind('-', 0) == 0 ? "unknown option " + arg : "unexpected argument " + arg;
      return std::nullopt;
    }
  }
  return options;
}

std::string DialogUsageText() {
  return "Usage: QVUpgrade [--ip ADDRESS] [--package DIR]\n"
         "       QVUpgrade [--ip ADDRESS] DIR\n"
         "       QVUpgrade --help | --version\n"
         "\n"
         "Opens the QV450 Upgrade dialog, which checks a networked QV450 signal\n"
         "generator and copies the upgrade package (the folders Target and MainFrame)\n"
         "onto its flash drive when Copy is pressed.\n"
         "\n"
         "  --ip ADDRESS   the instrument's IPv4 address, filled into the dialog\n"
         "                 (without it: the address of the last Copy)\n"
         "  --package DIR  the folder that holds Target and MainFrame (without it: the\n"
         "                 program's own folder when it holds them, else the folder\n"
         "                 of the last Copy, else Copy asks for the folder)\n"
         "  DIR            the same as --package DIR (a folder dropped on the menu\n"
         "                 entry)\n"
         "  --help         print this help and exit\n"
         "  --version      print the version and exit\n"
         "\n"
         "Exit status: 0 once the dialog is closed, 1 when it cannot start, 2 for a\n"
         "usage error.\n";
}

std::string DialogVersionText() { return std::string(kProgram) + " " + kToolVersion + "\n"; }

std::string DialogUsageErrorText(const std::string& error) {
  return std::string(kProgram) + ": " + error + "\nTry '" + kProgram + " --help'.\n";
}

}  // namespace app
