// Whether the folder a program stands in is one of its own (an unpacked zip, a copied
// release, a build folder) or a system folder that holds every installed program.
// Only a folder of its own may hold the upgrade package beside the program and the
// dialog's log: nobody puts files into /usr/bin or "C:\Program Files", and what a
// program run as root or administrator wrote there would outlive its removal.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class PathStyle { kPosix, kWindows };

// True when `folder` is a system program folder:
//   POSIX:   /bin, /sbin, /usr/bin, /usr/sbin, /usr/local/bin, /usr/local/sbin,
//            /usr/games, /usr/local/games and /opt/NAME/bin (repeated and trailing
//            slashes do not count);
//   Windows: any folder at or below a folder named "Program Files" or
//            "Program Files (x86)", or below one of `programFilesFolders` (the
//            system's own names for them, which a localised Windows XP writes as
//            "C:\Programme" or "C:\Archivos de programa"), case-blind, "/" or "\".
// The function only reads the text; it looks at no file.
bool IsSystemProgramFolder(const std::string& folder, PathStyle style,
                           const std::vector<std::string>& programFilesFolders = {});

// The same for the running system (Windows: the folders its environment names in
// ProgramFiles, ProgramFiles(x86) and ProgramW6432 count too).
bool IsSystemProgramFolder(const std::string& folder);

// The folder of the running program when it may hold the package and the dialog's
// log; "" when the program is installed in a system folder (or its path is unknown).
std::string OwnProgramFolder();

}  // namespace platform
