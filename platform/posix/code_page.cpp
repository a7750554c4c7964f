// Names and arguments on POSIX systems: the bytes as they are. A Linux file name is a
// string of bytes that the system never converts, and the instrument receives it as
// it stands.
#include "platform/code_page.h"

namespace platform {

std::optional<std::string> CodePageName(const std::string& utf8) { return utf8; }

std::string Utf8FromCodePage(const std::string& bytes) { return bytes; }

std::vector<std::string> CommandLineArguments(int argc, const char* const* argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace platform
