/*
 * Turns each control byte of a text into printable escapes, in one pass that copies every other
 * byte as it is; the ControlEscape mode decides only line breaks and the backslash.
 */
#include "platform/control_escape.h"

#include <cstdio>

namespace platform {
namespace {

void AppendHex(std::string& out, unsigned char c) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", c);
  out += hex;
}

}  // namespace

std::string EscapeControls(std::string_view text, ControlEscape how) {
  const bool breaks = how == ControlEscape::kText;
  const bool record = how == ControlEscape::kRecord;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A lone CR is not a line break: "a\rb" still shows as "a\rb" in kText, and only a CR directly
    // before LF passes raw.
    if (breaks && (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))) {
      out += static_cast<char>(c);
      continue;
    }
    // C2 followed by 80..9F is one C1 character in UTF-8, so both bytes are written out: C2 9B
    // becomes "\xC2\x9B".
    if (c == 0xC2 && i + 1 < text.size()) {
      const unsigned char next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        AppendHex(out, c);
        AppendHex(out, next);
        ++i;
        continue;
      }
    }
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Only a record doubles the backslash, so that a real "\x1B" in the text cannot be mistaken
      // there for an escaped ESC byte.
      case '\\': out += record ? "\\\\" : "\\"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          AppendHex(out, c);
        else
          out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace platform
