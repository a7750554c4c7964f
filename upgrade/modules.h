// The instrument's seven plug-in signal modules, in the order of the dialog's check
// boxes: the name on the instrument's front panel (and on the command line) and the
// module's signal folder on the drive. A run sends a module's signal files only when
// the module is ticked; every other place that needs the modules reads this table.
#pragma once

#include <string>
#include <vector>

namespace upgrade {

struct Module {
  const char* name;
  const char* signalFolder;
};
inline constexpr Module kModules[] = {
    {"KMR5", "/F0:/KMR5/SIGNAL"},   {"KNR5", "/F0:/KNR5/SIGNAL"},
    {"KNXR5", "/F0:/KNXR5/SIGNAL"}, {"LR5", "/F0:/LR5/SIGNAL"},
    {"PNR5", "/F0:/PNR5/SIGNAL"},   {"PNXR5", "/F0:/PNXR5/SIGNAL"},
    {"PQ8R5", "/F0:/PQ8R5/SIGNAL"},
};

// Ticked modules by name, in the table's order.
using ModuleNames = std::vector<std::string>;

}  // namespace upgrade
