// The command line of qvupgrade-cli, parsed into what a run is asked to do (see
// RequestOf in cli_run.h): the instruments' addresses, the ticked modules, the package
// folder, the transfer path and checks, and where the outputs go.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "upgrade/modules.h"
#include "upgrade/transfer_method.h"
#include "upgrade/upgrade_text.h"

namespace cli {

// Runs of a batch that go on at the same time unless --jobs says otherwise, and the
// most --jobs takes.
inline constexpr int kDefaultJobs = 4;
inline constexpr int kMaxJobs = 64;

struct Options {
  bool help = false;
  bool version = false;
  // The IP address control: all four fields blank, or the value (first field in
  // the top byte; a blank field reads 0).
  bool addressBlank = true;
  std::uint32_t address = 0;
  upgrade::ModuleNames modules;  // the ticked modules, in the table's order
  std::optional<std::string> packageFolder;
  std::optional<upgrade::TransferMethod> transfer;  // --transfer; unset: the PC's version
  // --ftp-data-port: the PC's port the instrument's FTP data connections come to, 20
  // as the instrument expects unless given; ftp::kAnyDataPort for "any".
  unsigned ftpDataPort = 20;
  // --verify: what a run checks after writing (content where the instrument reads files
  // back, else names and sizes; or names and sizes only).
  upgrade::VerifyMode verify = upgrade::VerifyMode::kContent;
  // --only-changed: a file the drive already holds byte for byte is not written again.
  bool onlyChanged = false;
  std::optional<std::string> logFile;  // --log: where the run log goes
  bool trace = false;                  // --trace: the log holds every line on the wire
  // --check: the Copy command's checks and the package plan alone; nothing is written.
  bool check = false;
  // --json: where the JSON document of the run goes ("-": standard output).
  std::optional<std::string> jsonFile;
  bool JsonToStandardOutput() const { return jsonFile && *jsonFile == "-"; }

  // A batch: several instruments, each upgraded by a whole run of its own. --ip with
  // addresses joined by commas fills `instruments`; --ip-file names a file of them
  // (read by ReadInstrumentFile before the runs).
  std::vector<std::uint32_t> instruments;
  // --ip named an instrument by a host name: the value as given, resolved once by
  // ResolveInstrumentNames before the run; until then it sets no address.
  std::optional<std::string> ipNames;
  // The host names --ip gave, by the address each resolved to: runs, locks and logs
  // go by the address, the report names both.
  std::map<std::uint32_t, std::string> hostNames;
  std::optional<std::string> instrumentFile;
  int jobs = kDefaultJobs;                 // --jobs: runs at the same time
  std::optional<std::string> logDir;       // --log-dir: one log file per address
  bool IsBatch() const {
    return !instruments.empty() || instrumentFile.has_value() ||
           (ipNames && ipNames->find(',') != std::string::npos);
  }
};

// Parses argv[1..] by the table of options in cli_options.cpp; on a usage error
// returns nothing and sets `error`.
std::optional<Options> ParseCommandLine(int argc, const char* const* argv, std::string& error);

// The IPv4 address a host name resolves to (platform::ResolveIPv4 in the program).
using HostResolver = std::function<bool(const std::string& name, std::uint32_t& address)>;
// Resolves the host names of --ip (Options::ipNames), each once, into the address of a
// single run or the list of a batch, and keeps each name by its address; false with
// `error` (naming it) for a name that does not resolve, an address that names no
// instrument, or one named twice. Nothing to do when --ip gave addresses only.
bool ResolveInstrumentNames(Options& options, const HostResolver& resolve, std::string& error);

// Adds one instrument address of a batch, written as on the command line, to `list`;
// false with `error` set for text that is no address, an address that names no
// instrument, or one already in the list (two runs must never write to one drive at
// the same time).
bool AddInstrumentAddress(const std::string& text, std::vector<std::uint32_t>& list,
                          std::string& error);
// The addresses of an --ip-file: one a line; blank lines and everything from a "#"
// on are ignored, as are spaces around an address. False with `error` (naming the
// line) on the first bad line, or when the file names no instrument.
// A UTF-8 byte-order mark at the start is skipped; a file that is no text (UTF-16, any
// NUL or control byte but tabs and line ends) is refused whole with the error
// kNotATextFileOfAddresses, which quotes none of its bytes.
bool ParseInstrumentList(const std::string& text, std::vector<std::uint32_t>& list,
                         std::string& error);
inline constexpr const char* kNotATextFileOfAddresses = "is not a text file of addresses";
// False for a file that no editor saved as a plain list: see ParseInstrumentList.
bool IsTextOfAddresses(std::string_view text);

// What --help prints: the synopsis, each option's lines from the table of options,
// and what the program prints and returns.
std::string UsageText();
// What a usage error prints: the one line that says what is wrong, and where help is.
std::string UsageErrorText(const std::string& error);
// What --version prints.
std::string VersionText();

}  // namespace cli
