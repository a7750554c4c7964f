// qvupgrade-cli's command line: any words (split at NUL bytes) are parsed or refused
// with a message; an accepted address reads back as the same text fields.
#include <cstdint>
#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "platform/address_text.h"
#include "platform/socket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words{"qvupgrade-cli"};
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = bytes.find('\0', start);
    words.push_back(bytes.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::vector<const char*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());
  std::string error;
  const auto options = cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), error);
  if (!options && error.empty()) __builtin_trap();

  bool blank = false;
  std::uint32_t value = 0;
  if (platform::ParseAddressFields(bytes, blank, value) && !blank) {
    bool blankAgain = true;
    std::uint32_t again = 1;
    if (!platform::ParseAddressFields(platform::DottedAddress(value), blankAgain, again) || blankAgain ||
        again != value)
      __builtin_trap();
  }
  return 0;
}
