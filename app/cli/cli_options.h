// The command line of qvupgrade-cli, parsed into what the dialog's controls would
// hold: the address fields, the ticked module boxes, the package folder and the
// transfer path.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace cli {

struct Options {
  bool help = false;
  bool version = false;
  // The IP address control: all four fields blank, or the value (first field in
  // the top byte; a blank field reads 0).
  bool addressBlank = true;
  std::uint32_t address = 0;
  std::set<int> checkedModules;  // control ids of the ticked module boxes
  std::optional<std::string> packageFolder;
  std::optional<int> majorVersion;  // 5 for --transfer ftp, 10 for block
  std::optional<std::string> logFile;  // --log: where the run log goes
  bool trace = false;                  // --trace: the log holds every line on the wire
};

// Parses argv[1..]; on a usage error returns nothing and sets `error`.
std::optional<Options> ParseCommandLine(int argc, const char* const* argv, std::string& error);

// "a.b.c.d" with each field empty (blank) or a decimal number 0..255, as an IP
// address control would hold it. False for any other text.
bool ParseAddressFields(const std::string& text, bool& allBlank, std::uint32_t& value);

// Why an address the fields hold cannot be an instrument's ("" when it can): no
// address at all, a "this network" address (0.x.x.x), a multicast address or one of
// the reserved range with the broadcast address. A TCP connection to any of them
// either fails or reaches nobody, so it is a mistake on the command line.
std::string AddressProblem(bool allBlank, std::uint32_t value);

std::string UsageText();
// What a usage error prints: the one line that says what is wrong, and where help is.
std::string UsageErrorText(const std::string& error);
// What --version prints.
std::string VersionText();

}  // namespace cli
