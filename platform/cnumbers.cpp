// Number conversions of the "C" locale, without the C library: its strtod depends on
// the thread's locale (a German desktop reads "5.6" as 5), and msvcrt's reads neither
// "inf" nor "nan". The text is taken apart here and the number itself is read by
// std::from_chars, which behaves the same on every platform; the fuzzing target
// cnumbers holds the result against glibc's strtod in the "C" locale.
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

// The end of the number at `p`: digits with at most one point, at least one digit,
// then its exponent when one follows in full ("e5", "e-5"; an "e" or "e+" alone is
// the rest of the text, not part of the number). from_chars is given no more than
// this: libstdc++'s reads "0x.1p+-9" as 2^-13, where the C library stops at the "p".
const char* NumberEnd(const char* p, const char* end, bool hex) {
  const char* q = p;
  bool digits = false, point = false;
  for (; q < end; ++q) {
    if (*q == '.' && !point)
      point = true;
    else if (hex ? IsHexDigit(*q) : (*q >= '0' && *q <= '9'))
      digits = true;
    else
      break;
  }
  if (!digits) return p;
  const char exponent = hex ? 'p' : 'e';
  if (q < end && (*q == exponent || *q == exponent - 32)) {
    const char* x = q + 1;
    if (x < end && (*x == '+' || *x == '-')) ++x;
    if (x < end && *x >= '0' && *x <= '9') {
      while (x < end && *x >= '0' && *x <= '9') ++x;
      q = x;
    }
  }
  return q;
}

// Whether the number in [begin, end) (digits, a point, then an exponent introduced by
// `exponent` in either case) lies above 1 rather than below: the power of the radix
// of its first significant digit plus its exponent, scaled by `digitBits` (the
// exponent of a hexadecimal number counts powers of two). Only its sign is used: a
// number out of range is far from 1 either way.
bool AboveOne(const char* begin, const char* end, char exponent, int digitBits) {
  long long order = 0;
  bool point = false, significant = false;
  const char* q = begin;
  for (; q < end && *q != exponent && *q != exponent - 32; ++q) {
    if (*q == '.') {
      point = true;
    } else if (significant) {
      if (!point) order += digitBits;
    } else if (*q != '0') {
      significant = true;
      if (!point) order = digitBits;
    } else if (point) {
      order -= digitBits;
    }
  }
  long long power = 0;
  if (q < end) {
    bool negative = false;
    if (++q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
    for (; q < end && power < 1000000; ++q) power = power * 10 + (*q - '0');
    if (negative) power = -power;
  }
  return order + power > 0;
}

}  // namespace

namespace {

// atoi and atoll: blanks, an optional sign, digits up to the first non-digit; a value
// beyond [-limit - 1, limit] stops at that bound.
long long ReadInteger(const std::string& text, unsigned long long limit) {
  std::size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const unsigned long long bound = negative ? limit + 1 : limit;
  unsigned long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const auto digit = static_cast<unsigned long long>(text[i] - '0');
    if (value > (bound - digit) / 10) {
      value = bound;
      break;
    }
    value = value * 10 + digit;
  }
  // -(limit + 1) is representable; 0 - value in unsigned arithmetic, then cast.
  return negative ? static_cast<long long>(0ull - value) : static_cast<long long>(value);
}

}  // namespace

int CAtoi(const std::string& text) { return static_cast<int>(ReadInteger(text, INT_MAX)); }

long long CAtoll(const std::string& text) { return ReadInteger(text, LLONG_MAX); }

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
  // A number of digits ends where the C library's would; "inf" and "nan" are left to
  // from_chars whole.
  if (*p == '.' || (*p >= '0' && *p <= '9') || hex) {
    end = NumberEnd(p, end, hex);
    if (end == p) return 0.0;
  }
  double value = 0.0;
  const auto r = std::from_chars(p, end, value,
                                 hex ? std::chars_format::hex : std::chars_format::general);
  if (r.ec == std::errc::invalid_argument) return 0.0;
  // As the C library: HUGE_VAL on overflow, 0 on underflow.
  if (r.ec == std::errc::result_out_of_range)
    value = AboveOne(p, r.ptr, hex ? 'p' : 'e', hex ? 4 : 1) ? HUGE_VAL : 0.0;
  return negative ? -value : value;
}

}  // namespace platform
