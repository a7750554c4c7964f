// The C-locale number conversions on any text agree with glibc's: CAtoi with strtoll
// saturated at the 32-bit limits, CAtof (its own reading, built on from_chars, the
// same on every system) with strtod.
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/cnumbers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The fuzzer runs in the "C" locale, where the C library is the reference.
  long long expected = std::strtoll(text.c_str(), nullptr, 10);
  if (expected > INT_MAX) expected = INT_MAX;
  if (expected < INT_MIN) expected = INT_MIN;
  if (platform::CAtoi(text) != expected) __builtin_trap();
  const double value = platform::CAtof(text);
  const double reference = std::strtod(text.c_str(), nullptr);
  if (!(value == reference || (value != value && reference != reference))) __builtin_trap();
  return 0;
}
