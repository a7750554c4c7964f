// The dialog program's command line, the same for the Qt and the Win32 dialog:
//   QVUpgrade [--ip ADDRESS] [--package DIR]
//   QVUpgrade [--ip ADDRESS] DIR
//   QVUpgrade --help | --version
// --ip opens the dialog with the instrument's address filled in (a desktop shortcut,
// a lab's script); --package names the folder that holds Target and MainFrame, for an
// installed program (the Linux package puts it in /usr/bin) with no release beside it.
// A folder named alone is the same as --package: the Linux menu entry runs
// "QVUpgrade %f", which passes a folder dropped on it and nothing otherwise.
#pragma once

#include <optional>
#include <string>

namespace app {

struct DialogOptions {
  std::optional<std::string> address;  // --ip, as DialogAddress writes it
  std::optional<std::string> package;  // --package
  bool help = false;
  bool version = false;
};

// Reads argv[1..]. Options take their value as the next argument or after "=". The
// last --ip and the last --package count. With `leaveUnknown` every other argument is
// left alone (the Qt dialog reads its options before the toolkit takes its own, such
// as "-style fusion"); without it one argument that is no option is the package
// folder (as --package), and any other argument is a usage error. On a usage
// error returns nothing and sets `error`. --help and --version answer at once,
// whatever follows them.
std::optional<DialogOptions> ParseDialogOptions(int argc, const char* const* argv,
                                                bool leaveUnknown, std::string& error);

// `text` as the dialog's instrument address, written plainly ("192.168.1.5" for
// "192.168.001.005"); nothing, with `problem` set, when it cannot be one: the checks of
// --ip, also applied to an address remembered from an earlier Copy.
std::optional<std::string> DialogAddress(const std::string& text, std::string& problem);

// What the dialog opens with.
struct DialogStart {
  // Filled into the address field (dotted); nothing: the field stays blank.
  std::optional<std::string> address;
  // The package folder; nothing: the run looks beside the program, and Copy asks for a
  // folder when none is there.
  std::optional<std::string> package;
};
// The address: --ip, else `rememberedAddress` (the last Copy's) when it is still a
// valid instrument address. The package: --package, else nothing when the program's
// own folder holds Target or MainFrame, else `rememberedPackage` (the folder chosen
// last time) when it still holds them. Each dialog reads the remembered values from
// its own store (Qt: the user's settings file; Win32: the user's registry key).
DialogStart ChooseDialogStart(const DialogOptions& options, const std::string& programFolder,
                              const std::optional<std::string>& rememberedAddress,
                              const std::optional<std::string>& rememberedPackage);

std::string DialogUsageText();
std::string DialogVersionText();
// One line naming the error, then where to find help.
std::string DialogUsageErrorText(const std::string& error);

}  // namespace app
