#include "app/cli/cli_options.h"

#include <cstring>
#include <vector>

#include "platform/dialog_view.h"
#include "qv_version.h"

namespace cli {
namespace {

struct Module {
  const char* name;
  int control;
};
constexpr Module kModules[] = {
    {"KMR5", platform::IDC_KMR5},   {"KNR5", platform::IDC_KNR5},
    {"KNXR5", platform::IDC_KNXR5}, {"LR5", platform::IDC_LR5},
    {"PNR5", platform::IDC_PNR5},   {"PNXR5", platform::IDC_PNXR5},
    {"PQ8R5", platform::IDC_PQ8R5},
};

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Module names are written on the instruments' front panels in capitals, but an
// engineer typing them in a terminal should not have to: names are matched without
// regard to case.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool ParseModules(const std::string& text, std::set<int>& checked, std::string& error) {
  checked.clear();
  const std::string upper = Upper(text);
  if (upper == "NONE") return true;
  if (upper == "ALL") {
    for (const Module& m : kModules) checked.insert(m.control);
    return true;
  }
  for (const std::string& name : Split(text, ',')) {
    const Module* found = nullptr;
    for (const Module& m : kModules)
      if (Upper(name) == m.name) found = &m;
    if (found == nullptr) {
      error = "unknown module \"" + name + "\" (modules: KMR5, KNR5, KNXR5, LR5, PNR5, PNXR5, PQ8R5)";
      return false;
    }
    checked.insert(found->control);
  }
  return true;
}

}  // namespace

bool ParseAddressFields(const std::string& text, bool& allBlank, std::uint32_t& value) {
  std::vector<std::string> fields = Split(text, '.');
  if (fields.size() != 4) return false;
  allBlank = true;
  value = 0;
  for (const std::string& field : fields) {
    unsigned number = 0;
    if (!field.empty()) {
      if (field.size() > 3) return false;
      for (char c : field) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<unsigned>(c - '0');
      }
      if (number > 255) return false;
      allBlank = false;
    }
    value = (value << 8) | number;
  }
  return true;
}

std::string AddressProblem(bool allBlank, std::uint32_t value) {
  const std::uint32_t first = value >> 24;
  if (allBlank || value == 0) return "no address given";
  if (first == 0) return "an address 0.x.x.x names no instrument";
  if (first >= 224 && first <= 239) return "a multicast address names no instrument";
  if (first >= 240) return "an address from 240.0.0.0 up names no instrument";
  return "";
}

std::optional<Options> ParseCommandLine(int argc, const char* const* argv, std::string& error) {
  Options options;
  bool haveAddress = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return options;
    }
    if (arg == "--version") {
      options.version = true;
      return options;
    }
    if (arg == "--trace") {
      options.trace = true;
      continue;
    }
    if (arg != "--ip" && arg != "--modules" && arg != "--package" && arg != "--transfer" &&
        arg != "--log") {
      error = "unknown argument \"" + arg + "\"";
      return std::nullopt;
    }
    if (i + 1 >= argc) {
      error = arg + " needs a value";
      return std::nullopt;
    }
    std::string value = argv[++i];
    if (arg == "--ip") {
      if (!ParseAddressFields(value, options.addressBlank, options.address)) {
        error = "\"" + value + "\" is no IPv4 address (four fields 0-255 joined by dots)";
        return std::nullopt;
      }
      if (std::string problem = AddressProblem(options.addressBlank, options.address);
          !problem.empty()) {
        error = "--ip " + value + ": " + problem;
        return std::nullopt;
      }
      haveAddress = true;
    } else if (arg == "--modules") {
      if (!ParseModules(value, options.checkedModules, error)) return std::nullopt;
    } else if (arg == "--package") {
      if (value.empty()) {
        error = "--package needs a folder";
        return std::nullopt;
      }
      options.packageFolder = value;
    } else if (arg == "--log") {
      if (value.empty()) {
        error = "--log needs a file";
        return std::nullopt;
      }
      options.logFile = value;
    } else {
      if (value == "ftp") {
        options.majorVersion = 5;
      } else if (value == "block") {
        options.majorVersion = 10;
      } else {
        error = "--transfer takes block or ftp, not \"" + value + "\"";
        return std::nullopt;
      }
    }
  }
  if (!haveAddress) {
    error = "--ip ADDRESS is required";
    return std::nullopt;
  }
  if (options.trace && !options.logFile) {
    error = "--trace needs --log FILE (the trace goes into the run log)";
    return std::nullopt;
  }
  return options;
}

std::string UsageText() {
  return "Usage: qvupgrade-cli --ip ADDRESS [--modules NAME,NAME...|all|none]\n"
         "                     [--package DIR] [--transfer block|ftp]\n"
         "                     [--log FILE [--trace]]\n"
         "       qvupgrade-cli --help | --version\n"
         "\n"
         "Checks the QV450 at ADDRESS and copies the upgrade package onto its flash\n"
         "drive, as the Copy button of the QV450 Upgrade dialog does.\n"
         "\n"
         "  --ip ADDRESS      the instrument's IPv4 address, a.b.c.d\n"
         "  --modules LIST    modules whose signal files are copied: names joined by\n"
         "                    commas (KMR5, KNR5, KNXR5, LR5, PNR5, PNXR5, PQ8R5, in any\n"
         "                    case), all, or none (the default)\n"
         "  --package DIR     the folder that holds Target and MainFrame (default: the\n"
         "                    folder of this program)\n"
         "  --transfer MODE   block: files as \"mmem:data\" blocks on port 5000;\n"
         "                    ftp: files through the instrument's FTP server (needs the\n"
         "                    PC's port 20). Without it the system's version decides:\n"
         "                    Windows XP and older take ftp, every other system block\n"
         "  --log FILE        append a log of the run to FILE: the instrument, the\n"
         "                    package, every status line, message and file, the outcome\n"
         "  --trace           the log also holds every line sent to and received from\n"
         "                    the instrument (a block as its header and size)\n"
         "  --version         print the version and exit\n"
         "\n"
         "Status lines go to standard output, messages to standard error.\n"
         "Exit status: 0 when the upgrade completed without an error message, 1 when\n"
         "a check refused the instrument or the copy failed, 2 for a usage error, 3\n"
         "when the upgrade completed but an error message was shown on the way (for\n"
         "example a folder check that failed before the folder was made anyway).\n";
}

std::string UsageErrorText(const std::string& error) {
  return "qvupgrade-cli: " + error + "\nTry 'qvupgrade-cli --help'.\n";
}

std::string VersionText() { return std::string("qvupgrade-cli ") + kToolVersion + "\n"; }

}  // namespace cli
