#include "app/cli/cli_options.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ftp/ftp_comm.h"
#include "platform/address_text.h"
#include "platform/socket.h"
#include "qv_version.h"
#include "upgrade/modules.h"

namespace cli {
namespace {

// "KMR5, KNR5, ...": the module names for help and error texts.
std::string ModuleNames() {
  std::string names;
  for (const upgrade::Module& m : upgrade::kModules)
    names += (names.empty() ? "" : ", ") + std::string(m.name);
  return names;
}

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

// The ticked modules in the table's order, each once.
bool ParseModules(const std::string& text, upgrade::ModuleNames& ticked, std::string& error) {
  ticked.clear();
  const std::string upper = Upper(text);
  if (upper == "NONE") return true;
  std::vector<std::string> wanted;
  if (upper != "ALL") {
    for (const std::string& name : Split(text, ',')) {
      bool known = false;
      for (const upgrade::Module& m : upgrade::kModules) known = known || Upper(name) == m.name;
      if (!known) {
        error = "unknown module \"" + name + "\" (modules: " + ModuleNames() + ")";
        return false;
      }
      wanted.push_back(Upper(name));
    }
  }
  for (const upgrade::Module& m : upgrade::kModules)
    if (upper == "ALL" || std::find(wanted.begin(), wanted.end(), m.name) != wanted.end())
      ticked.push_back(m.name);
  return true;
}

// A host name, as --ip takes one in place of an address: letters, digits, hyphens and
// dots, with at least one letter (text of digits and dots alone is meant as an
// address, and is judged as one).
bool IsHostName(const std::string& text) {
  bool letter = false;
  for (const char c : text) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    letter = letter || alpha;
    if (!alpha && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
  }
  return letter;
}

}  // namespace

bool AddInstrumentAddress(const std::string& text, std::vector<std::uint32_t>& list,
                          std::string& error) {
  bool blank = true;
  std::uint32_t value = 0;
  if (!platform::ParseAddressFields(text, blank, value)) {
    error = "\"" + text + "\" is no IPv4 address (four fields 0-255 joined by dots)";
    return false;
  }
  if (std::string problem = platform::AddressProblem(blank, value); !problem.empty()) {
    error = "\"" + text + "\": " + problem;
    return false;
  }
  for (std::uint32_t known : list) {
    if (known == value) {
      error = "\"" + text + "\" is named twice";
      return false;
    }
  }
  list.push_back(value);
  return true;
}

bool IsTextOfAddresses(std::string_view text) {
  // A list saved as UTF-16 (the default of PowerShell's redirections and of some
  // editors on Windows) begins with its byte-order mark and has a NUL beside every
  // ASCII character; a firmware image or any other binary file has NULs and control
  // bytes too. Tabs and line ends are text; bytes from 0x80 up are left to UTF-8
  // comments.
  if (text.rfind("\xFF\xFE", 0) == 0 || text.rfind("\xFE\xFF", 0) == 0) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F)
      return false;
  }
  return true;
}

bool ParseInstrumentList(const std::string& text, std::vector<std::uint32_t>& list,
                         std::string& error) {
  list.clear();
  if (!IsTextOfAddresses(text)) {
    error = kNotATextFileOfAddresses;
    return false;
  }
  // A file saved as "UTF-8 with BOM" (Notepad's choice for years) begins with the
  // byte-order mark, which is no part of the first line.
  const std::string_view body = std::string_view(text).substr(text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0);
  int number = 0;
  for (std::string line : Split(std::string(body), '\n')) {
    ++number;
    if (std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    const std::size_t last = line.find_last_not_of(" \t\r");
    if (!AddInstrumentAddress(line.substr(first, last - first + 1), list, error)) {
      error = "line " + std::to_string(number) + ": " + error;
      return false;
    }
  }
  if (list.empty()) {
    error = "names no instrument";
    return false;
  }
  return true;
}

namespace {

// One option of the command line: its names, the value it takes, what it does with
// that value, and its lines in --help. The parser knows an argument only by finding
// it here, and --help prints the rows in their order, so an option is added, renamed
// or described in one place.
struct OptionSpec {
  const char* name;
  const char* alias;  // a second spelling ("-h"), or nullptr
  // What --help calls the value ("FILE"); nullptr for an option that takes none.
  const char* value;
  // For a value that must not be empty: what an empty one lacks ("a folder" makes
  // "--package needs a folder"); nullptr where an empty value is judged by `take`.
  const char* nonEmpty;
  // Stores the value (or, for an option without one, the option itself) in `options`;
  // false with `error` set for a value the option does not take.
  bool (*take)(const std::string& value, Options& options, std::string& error);
  // The option's lines in --help, beside and under "  NAME VALUE"; none for an option
  // that only the synopsis shows.
  std::vector<std::string> help;
};

// An option without a value that sets a flag of Options.
template <bool Options::*flag>
bool Flag(const std::string&, Options& options, std::string&) {
  options.*flag = true;
  return true;
}

// An option whose value is kept as it is written (a file or a folder).
template <std::optional<std::string> Options::*text>
bool Text(const std::string& value, Options& options, std::string&) {
  options.*text = value;
  return true;
}

// --ip: one address for a single run, or several joined by commas for a batch. A
// later --ip replaces an earlier one.
bool TakeAddresses(const std::string& value, Options& options, std::string& error) {
  options.instruments.clear();
  options.ipNames.reset();
  options.addressBlank = true;
  // Names wait for ResolveInstrumentNames: the resolver is asked once, before the run.
  for (const std::string& item : Split(value, ',')) {
    if (IsHostName(item)) {
      options.ipNames = value;
      return true;
    }
  }
  if (value.find(',') != std::string::npos) {
    for (const std::string& item : Split(value, ',')) {
      if (!AddInstrumentAddress(item, options.instruments, error)) {
        error = "--ip: " + error;
        return false;
      }
    }
    return true;
  }
  if (!platform::ParseAddressFields(value, options.addressBlank, options.address)) {
    error = "\"" + value + "\" is no IPv4 address (four fields 0-255 joined by dots)";
    return false;
  }
  if (std::string problem = platform::AddressProblem(options.addressBlank, options.address);
      !problem.empty()) {
    error = "--ip " + value + ": " + problem;
    return false;
  }
  return true;
}

bool TakeJobs(const std::string& value, Options& options, std::string& error) {
  // Decimal digits only, with any count of leading zeros (as --ftp-data-port): at
  // most three digits after them, read only once they are known to be digits, so that
  // a longer value cannot overflow on its way to being refused.
  const std::string significant = value.substr(std::min(value.find_first_not_of('0'), value.size()));
  const bool digits = !value.empty() && significant.size() <= 3 &&
                      value.find_first_not_of("0123456789") == std::string::npos;
  const int jobs = digits && !significant.empty() ? std::stoi(significant) : 0;
  if (!digits || jobs < 1 || jobs > kMaxJobs) {
    error = "--jobs takes a number from 1 to " + std::to_string(kMaxJobs) + ", not \"" + value + "\"";
    return false;
  }
  options.jobs = jobs;
  return true;
}

bool TakeModules(const std::string& value, Options& options, std::string& error) {
  return ParseModules(value, options.modules, error);
}

bool TakeTransfer(const std::string& value, Options& options, std::string& error) {
  options.transfer = upgrade::ParseTransferMethod(value);
  if (!options.transfer) error = "--transfer takes block or ftp, not \"" + value + "\"";
  return options.transfer.has_value();
}

bool TakeFtpDataPort(const std::string& value, Options& options, std::string& error) {
  const std::optional<unsigned> port = ftp::ParseFtpDataPort(value);
  if (!port) {
    error = "--ftp-data-port takes a port from 1 to 65535 or any, not \"" + value + "\"";
    return false;
  }
  options.ftpDataPort = *port;
  return true;
}

bool TakeVerify(const std::string& value, Options& options, std::string& error) {
  if (value == "content") {
    options.verify = upgrade::VerifyMode::kContent;
  } else if (value == "size") {
    options.verify = upgrade::VerifyMode::kSize;
  } else {
    error = "--verify takes content or size, not \"" + value + "\"";
    return false;
  }
  return true;
}

// Every option, in the order --help lists them. The dialog programs read --ip and
// --package too, by their own reading (app/dialog_options.h).
const std::vector<OptionSpec>& OptionTable() {
  static const std::vector<OptionSpec> table = {
      // name, alias, value, what an empty value lacks, where the value goes; help
      {"--help", "-h", nullptr, nullptr, Flag<&Options::help>, {"print this help and exit"}},
      {"--ip", nullptr, "ADDRESS", nullptr, TakeAddresses,
       {"the instrument's IPv4 address, a.b.c.d, or a host name",
        "(resolved once, before the run); several joined by commas",
        "make a batch"}},
      {"--ip-file", nullptr, "FILE", "a file", Text<&Options::instrumentFile>,
       {"a batch: one address a line, \"#\" starts a comment"}},
      {"--jobs", nullptr, "N", nullptr, TakeJobs,
       {"a batch upgrades up to N instruments at the same time on",
        "the block path (default " + std::to_string(kDefaultJobs) + "); the FTP path takes one at a",
        "time, as every FTP run needs the PC's port 20, unless",
        "--ftp-data-port any gives each run a port of its own"}},
      {"--modules", nullptr, "LIST", nullptr, TakeModules,
       {"modules whose signal files are copied: names joined by",
        "commas (" + ModuleNames() + ", in any",
        "case), all, or none (the default)"}},
      {"--package", nullptr, "DIR", "a folder", Text<&Options::packageFolder>,
       {"the folder that holds Target and MainFrame (default: the",
        "folder of this program, unless it is a system folder",
        "such as /usr/bin)"}},
      {"--transfer", nullptr, "MODE", nullptr, TakeTransfer,
       {"block: files as \"mmem:data\" blocks on port 5000;",
        "ftp: files through the instrument's FTP server (needs the",
        "PC's port 20). Without it the system's version decides:",
        "Windows XP and older take ftp, every other system block"}},
      {"--ftp-data-port", nullptr, "N|any", nullptr, TakeFtpDataPort,
       {"the PC's port the instrument's FTP data connections come",
        "to (default 20, as the instrument expects; below 1024 it",
        "needs root or CAP_NET_BIND_SERVICE). any: a free port the",
        "system chooses for each file, which needs no privilege,",
        "lets FTP runs of a batch go side by side and suits FTP",
        "servers that refuse data ports below 1024. Like every",
        "number here, N is decimal digits; leading zeros count",
        "for nothing"}},
      {"--verify", nullptr, "MODE", nullptr, TakeVerify,
       {"content (the default): after writing, every file is read",
        "back and compared byte for byte where the instrument can",
        "read files back, else checked by name and size (said in",
        "one status line); size: by name and size only"}},
      {"--only-changed", nullptr, nullptr, nullptr, Flag<&Options::onlyChanged>,
       {"leave files the drive already holds: a file its folder",
        "lists with the package's size (or by name alone) is read",
        "back first and written only when its bytes differ",
        "(\"Unchanged... NAME\"); an instrument that cannot read",
        "files back gets every file"}},
      {"--log", nullptr, "FILE", "a file", Text<&Options::logFile>,
       {"append a log of the run to FILE: the instrument, the",
        "package, every status line, message and file, the outcome"}},
      {"--log-dir", nullptr, "DIR", "a folder", Text<&Options::logDir>,
       {"append each instrument's log to DIR/ADDRESS.log"}},
      {"--trace", nullptr, nullptr, nullptr, Flag<&Options::trace>,
       {"the log also holds every line sent to and received from",
        "the instrument (a block as its header and size)"}},
      {"--check", nullptr, nullptr, nullptr, Flag<&Options::check>,
       {"the checks alone, writing nothing: identity, version,",
        "drive, the verdict (ready or the refusal), and what the",
        "copy would send with an estimate of its time"}},
      {"--json", nullptr, "FILE", "a file, or - for standard output", Text<&Options::jsonFile>,
       {"also write the results as one JSON document (an array, one",
        "object per instrument) to FILE when the run ends; - for",
        "standard output (the status lines then go to standard",
        "error)"}},
      {"--version", nullptr, nullptr, nullptr, Flag<&Options::version>,
       {"print the version and exit"}},
  };
  return table;
}

const OptionSpec* FindOption(const std::string& arg) {
  for (const OptionSpec& option : OptionTable())
    if (arg == option.name || (option.alias != nullptr && arg == option.alias)) return &option;
  return nullptr;
}

// An option's lines in --help: the name and its value, then the description in a
// column of its own; a name too wide for that column stands on a line above it.
std::string OptionHelp(const OptionSpec& option) {
  constexpr std::size_t kColumn = 20;
  std::string text;
  std::string left = "  " + std::string(option.name) +
                     (option.value != nullptr ? " " + std::string(option.value) : "");
  if (left.size() + 2 > kColumn) {
    text = left + "\n";
    left.clear();
  }
  for (const std::string& line : option.help) {
    left.resize(kColumn, ' ');
    text += left + line + "\n";
    left.clear();
  }
  return text;
}

}  // namespace

std::optional<Options> ParseCommandLine(int argc, const char* const* argv, std::string& error) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // "--name=value", as GNU long options are written, for an option that takes a
    // value: the value is everything after the first "=", however empty.
    std::optional<std::string> attached;
    if (const std::size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      attached = arg.substr(equals + 1);
      arg.resize(equals);
    }
    const OptionSpec* option = FindOption(arg);
    if (option == nullptr) {
      error = "unknown argument \"" + std::string(argv[i]) + "\"";
      return std::nullopt;
    }
    if (attached && option->value == nullptr) {
      error = arg + " takes no value";
      return std::nullopt;
    }
    std::string value;
    if (option->value != nullptr) {
      if (!attached && i + 1 >= argc) {
        error = arg + " needs a value";
        return std::nullopt;
      }
      value = attached ? *attached : argv[++i];
      if (option->nonEmpty != nullptr && value.empty()) {
        error = arg + " needs " + option->nonEmpty;
        return std::nullopt;
      }
    }
    if (!option->take(value, options, error)) return std::nullopt;
    // --help and --version answer at once, whatever follows them.
    if (options.help || options.version) return options;
  }
  // --ip is the only way to a single address or to a list before --ip-file is read.
  const bool haveAddress =
      !options.addressBlank || !options.instruments.empty() || options.ipNames.has_value();
  if (haveAddress && options.instrumentFile) {
    error = "give the instruments with --ip or with --ip-file, not both";
    return std::nullopt;
  }
  if (!haveAddress && !options.instrumentFile) {
    error = "--ip ADDRESS is required";
    return std::nullopt;
  }
  if (options.logFile && options.logDir) {
    error = "--log and --log-dir exclude each other";
    return std::nullopt;
  }
  if (options.logFile && options.IsBatch()) {
    error = "--log names one file; several instruments take --log-dir DIR";
    return std::nullopt;
  }
  if (options.onlyChanged && options.verify == upgrade::VerifyMode::kSize) {
    error = "--only-changed reads files back to compare them; it cannot go with --verify size";
    return std::nullopt;
  }
  if (options.trace && !options.logFile && !options.logDir) {
    error = "--trace needs --log FILE (the trace goes into the run log)";
    return std::nullopt;
  }
  return options;
}

bool ResolveInstrumentNames(Options& options, const HostResolver& resolve, std::string& error) {
  if (!options.ipNames) return true;
  const std::vector<std::string> items = Split(*options.ipNames, ',');
  const bool batch = items.size() > 1;
  options.instruments.clear();
  options.hostNames.clear();
  for (const std::string& item : items) {
    std::string text = item;
    if (IsHostName(item)) {
      std::uint32_t address = 0;
      if (!resolve(item, address)) {
        error = "--ip: the host name \"" + item + "\" does not resolve to an IPv4 address";
        return false;
      }
      text = platform::DottedAddress(address);
      if (std::string problem = platform::AddressProblem(false, address); !problem.empty()) {
        error = "--ip " + item + " (" + text + "): " + problem;
        return false;
      }
      if (options.hostNames.count(address) != 0 ||
          std::find(options.instruments.begin(), options.instruments.end(), address) !=
              options.instruments.end()) {
        error = "--ip: \"" + item + "\" (" + text + ") is named twice";
        return false;
      }
      options.hostNames[address] = item;
    }
    if (!batch) {
      platform::ParseAddressFields(text, options.addressBlank, options.address);
    } else if (!AddInstrumentAddress(text, options.instruments, error)) {
      error = "--ip: " + error;
      return false;
    }
  }
  options.ipNames.reset();
  return true;
}

std::string UsageText() {
  std::string text =
      "Usage: qvupgrade-cli --ip ADDRESS [--modules NAME,NAME...|all|none]\n"
      "                     [--package DIR] [--transfer block|ftp] [--check]\n"
      "                     [--ftp-data-port N|any] [--verify content|size]\n"
      "                     [--only-changed] [--json FILE|-] [--log FILE [--trace]]\n"
      "       qvupgrade-cli --ip A,B,C... | --ip-file FILE [--jobs N]\n"
      "                     [--log-dir DIR [--trace]] [--modules ...] [--package DIR]\n"
      "                     [--transfer block|ftp] [--ftp-data-port N|any]\n"
      "                     [--verify content|size] [--only-changed] [--check]\n"
      "                     [--json FILE|-]\n"
      "       qvupgrade-cli --help | --version\n"
      "\n"
      "Checks the QV450 at ADDRESS and copies the upgrade package onto its flash\n"
      "drive, as the Copy button of the QV450 Upgrade dialog does. Given several\n"
      "instruments, upgrades each of them with a whole run of its own.\n"
      "\n";
  for (const OptionSpec& option : OptionTable()) text += OptionHelp(option);
  return text +
         "\n"
         "Status lines go to standard output, messages to standard error. A batch\n"
         "shows one progress line per instrument on standard error and prints a\n"
         "summary table on standard output at the end.\n"
         "Exit status: 0 when the upgrade completed without an error message, 1 when\n"
         "a check refused the instrument or the copy failed, 2 for a usage error, 3\n"
         "when the upgrade completed but an error message was shown on the way (for\n"
         "example a folder check that failed before the folder was made anyway).\n"
         "A batch exits with 0 only when every instrument's run gave 0, else with 1.\n"
         "--check exits with 0 when every instrument is ready, 1 when any refuses.\n";
}

std::string UsageErrorText(const std::string& error) {
  return "qvupgrade-cli: " + error + "\nTry 'qvupgrade-cli --help'.\n";
}

std::string VersionText() { return std::string("qvupgrade-cli ") + kToolVersion + "\n"; }

}  // namespace cli
