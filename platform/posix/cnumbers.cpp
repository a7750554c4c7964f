/*
 * Reads numbers in the C conventions whatever the process locale: CAtoi saturates at the int range
 * and stops at the first non-digit, CAtof parses through a C locale.
 */
#include "platform/cnumbers.h"

#include <locale.h>

#include <cctype>
#include <climits>
#include <cstdlib>

namespace platform {

int CAtoi(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  // Magnitude cap; 2147483648 for a negative so "-2147483648" gives INT_MIN, while "99999999999"
  // stops at INT_MAX.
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
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return strtod_l(text.c_str(), nullptr, c_locale);
}

}  // namespace platform
