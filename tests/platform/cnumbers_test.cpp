// The "C" locale's number conversions: one implementation on both systems, read as
// glibc's strtod reads the same text (the fuzzing target cnumbers checks that on any
// input), whatever locale the process runs in.
#include "platform/cnumbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Each row's text goes through CAtof and must give exactly the expected double, so rounding, the
// sign of an infinity and the point where reading stops all count; a comma ends the number, as in
// the "C" locale.
TEST(CNumbers, FloatingPointReadAsTheCLibraryReadsItInTheCLocale) {
  const double inf = std::numeric_limits<double>::infinity();
  // 400 decimal digits make a value near 1e399, past the largest double of about 1.8e308, so rows
  // built from them overflow even with "e-5" (about 1e394); as hexadecimal digits they make
  // 16^400, which is 2^1600.
  const std::string many(400, '1');
  // 400 zeros after the point put the final 1 near 1e-401, below the smallest subnormal of about
  // 4.9e-324, so even with "e5" (about 1e-396) the text still reads as zero.
  const std::string zeros(400, '0');
  const struct {
    const char* name;
    std::string text;
    double value;
  } rows[] = {
      {"plain", "5.6", 5.6},
      {"blanks and sign", " \t-12.5e1xyz", -125.0},
      {"plus sign", "+3", 3.0},
      {"comma ends the number", "5,6", 5.0},
      {"no number", "abc", 0.0},
      {"sign alone", "-", 0.0},
      {"two signs", "--5", 0.0},
      {"empty", "", 0.0},
      {"infinity", "inf", inf},
      {"negative infinity", "-Infinity", -inf},
      {"hexadecimal", "0x1p4", 16.0},
      {"hexadecimal fraction", "0x.8", 0.5},
      {"hexadecimal without digits", "0xg", 0.0},
      {"overflow by its exponent", "1e999", HUGE_VAL},
      {"overflow by its digits alone", many, HUGE_VAL},
      {"negative overflow by its digits", "-" + many + ".5", -HUGE_VAL},
      {"overflow although the exponent is negative", many + "e-5", HUGE_VAL},
      {"hexadecimal overflow by its digits", "0x" + many, HUGE_VAL},
      {"underflow by its exponent", "1e-999", 0.0},
      {"underflow by its leading zeros", "0." + zeros + "1", 0.0},
      {"underflow although the exponent is positive", "0." + zeros + "1e5", 0.0},
      {"hexadecimal underflow", "0x1p-1080", 0.0},
      {"smallest subnormal", "4.9e-324", 4.9406564584124654e-324},
      {"subnormal written out", "0." + std::string(309, '0') + "1", 1e-310},
      {"hexadecimal subnormal", "0x1p-1074", 4.9406564584124654e-324},
      {"trailing dot", "7.", 7.0},
      {"exponent without digits", "1e+", 1.0},
      {"exponent with two signs", "1e+-5", 1.0},
      {"hexadecimal exponent with two signs", "0x.1p+-9", 0.0625},
  };
  for (const auto& row : rows) {
    // The row's name goes into any failure message, so a failing row can be told apart from the
    // others.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(platform::CAtof(row.text), row.value);
  }
  // A NaN never compares equal, not even to itself, so these texts are checked with isnan rather
  // than as rows; the second one adds blanks, a sign and a payload in parentheses.
  EXPECT_TRUE(std::isnan(platform::CAtof("nan")));
  EXPECT_TRUE(std::isnan(platform::CAtof(" -NaN(123)")));
}

TEST(CNumbers, IntegersSaturateAtTheirLimits) {
  // atoi's value and atoll's: the same reading, bounded at 32 and at 64 bits.
  const struct {
    const char* text;
    int value;
    long long wide;
  } rows[] = {
      {" 12000000,", 12000000, 12000000},
      {"-42abc", -42, -42},
      {"+7", 7, 7},
      {"abc", 0, 0},
      {"", 0, 0},
      {"-5", -5, -5},
      {"2147483647", INT_MAX, INT_MAX},
      {"2147483648", INT_MAX, 2147483648LL},
      {"4000000000", INT_MAX, 4000000000LL},
      {"-2147483648", INT_MIN, INT_MIN},
      {"-2147483649", INT_MIN, -2147483649LL},
      {"9223372036854775807", INT_MAX, LLONG_MAX},
      {"9223372036854775808", INT_MAX, LLONG_MAX},
      {"-9223372036854775808", INT_MIN, LLONG_MIN},
      {"-99999999999999999999", INT_MIN, LLONG_MIN},
      // Only the "C" locale's blanks come before the number.
      {"\xa0" "5", 0, 0},
  };
  // Both readers take the same text. "2147483648", one past INT_MAX, shows where they part: CAtoi
  // clamps it to INT_MAX while CAtoll keeps it exact, clamping only past LLONG_MAX.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(platform::CAtoi(row.text), row.value);
    EXPECT_EQ(platform::CAtoll(row.text), row.wide);
  }
}

}  // namespace
