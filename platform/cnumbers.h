// Number conversions that behave like the C library's in the "C" locale, whatever
// locale the process runs in (a German desktop must still read "5.6" as 5.6).
#pragma once

#include <string>

namespace platform {

// Like atoi: skips leading blanks, takes an optional sign, stops at the first
// non-digit, gives 0 without digits and saturates at the 32-bit limits.
int CAtoi(const std::string& text);
// Like atoll: the same reading into 64 bits, saturating at their limits.
long long CAtoll(const std::string& text);
// Like atof in the "C" locale: 0.0 when the text starts with no number.
double CAtof(const std::string& text);

}  // namespace platform
