// Number conversions of the "C" locale, without the C library: msvcrt's strtod
// depends on the thread's locale and reads neither "inf" nor "nan", so the text is
// taken apart here and the number itself is read by std::from_chars, which behaves
// the same on every platform.
#include "platform/cnumbers.h"

#include <charconv>
#include <climits>
#include <cmath>

namespace platform {
namespace {

// The blanks of the "C" locale's isspace.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

int CAtoi(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value >= limit) {
      value = limit;
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

double CAtof(const std::string& text) {
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end && IsCSpace(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // from_chars takes neither a sign of its own here nor the "0x" prefix.
  const bool hex = end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
                   (IsHexDigit(p[2]) || (p[2] == '.' && end - p > 3 && IsHexDigit(p[3])));
  if (hex) p += 2;
  if (p == end || *p == '+' || *p == '-') return 0.0;
  double value = 0.0;
  const auto r = std::from_chars(p, end, value,
                                 hex ? std::chars_format::hex : std::chars_format::general);
  if (r.ec == std::errc::invalid_argument) return 0.0;
  if (r.ec == std::errc::result_out_of_range) {
    // As the C library: HUGE_VAL on overflow, 0 on underflow. An underflow has a
    // negative exponent or none at all ("0.000...1").
    const char exponent = hex ? 'p' : 'e';
    bool tiny = true;
    for (const char* q = p; q < r.ptr; ++q)
      if (*q == exponent || *q == exponent - 32) tiny = q + 1 < r.ptr && q[1] == '-';
    value = tiny ? 0.0 : HUGE_VAL;
  }
  return negative ? -value : value;
}

}  // namespace platform
