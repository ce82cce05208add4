// The one decimal reader behind the answer's sizes, the Content-Length and
// Content-Range counts and the skins' numbers.

#include "sys/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Each case gives what ReadLeadingDecimal reports for the text: how many leading ASCII digits it
// took, their value, and whether the run passed UINT64_MAX. Reading stops at the first character
// that is not 0 to 9, and no case may skip spaces, signs or a base prefix.
TEST(DecimalTest, LeadingDigitsInBothWidths) {
  const struct {
    const char* text;
    size_t digits;
    uint64_t value;
    // Overflow is set once the run's true value exceeds UINT64_MAX. Digits still count the whole
    // run, and the value is then the true value modulo 2^64. For example, 10^20 - 1 minus 5 * 2^64
    // gives 7766279631452241919.
    bool overflow;
  } cases[] = {
      {"0", 1, 0, false},
      {"123", 3, 123, false},
      {"007", 3, 7, false},
      {"42px", 2, 42, false},               // the rest is the caller's
      {"600-999/1000", 3, 600, false},
      {"1e3", 1, 1, false},
      {"2248146944", 10, 2248146944u, false},
      {"", 0, 0, false},
      {"x1", 0, 0, false},
      {" 1", 0, 0, false},                  // no spaces
      {"+1", 0, 0, false},                  // no sign
      {"-1", 0, 0, false},
      {"0x10", 1, 0, false},                // no base prefix
      {"18446744073709551615", 20, UINT64_MAX, false},
      {"18446744073709551616", 20, 0, true},  // 2^64 wraps to 0
      {"99999999999999999999", 20, 7766279631452241919u, true},
      {"000000000000000000000000001", 27, 1, false},  // zeros never overflow
  };
  for (const auto& c : cases) {
    std::string narrow = c.text;
    // The wide copy widens each char on its own, which keeps these ASCII texts the same, so both
    // overloads must agree on every field.
    std::wstring wide(narrow.begin(), narrow.end());
    for (LeadingDecimal number : {ReadLeadingDecimal(narrow), ReadLeadingDecimal(wide)}) {
      EXPECT_EQ(number.digits, c.digits) << '"' << c.text << '"';
      EXPECT_EQ(number.value, c.value) << '"' << c.text << '"';
      EXPECT_EQ(number.overflow, c.overflow) << '"' << c.text << '"';
    }
  }
}

TEST(DecimalTest, OnlyAsciiDigitsCount) {
  // Fullwidth and Arabic-Indic digits are digits to the C library's
  // wide-character classification, not here.
  EXPECT_EQ(ReadLeadingDecimal(std::wstring(L"\xFF11\xFF12")).digits, 0u);
  EXPECT_EQ(ReadLeadingDecimal(std::wstring(L"\x0663")).digits, 0u);
  // Reading stops at the fullwidth one, so only the leading 7 counts.
  EXPECT_EQ(ReadLeadingDecimal(std::wstring(L"7\xFF11")).digits, 1u);
  // In the narrow form the bytes after the 7 are not ASCII digits, so the count is again one.
  EXPECT_EQ(ReadLeadingDecimal(std::string("7\xEF\xBC\x91")).digits, 1u);
}

// FitsIn compares the read number with an inclusive limit: INT64_MAX itself fits and one more does
// not, and 2^50 fits while 2^50 + 1 does not.
TEST(DecimalTest, FitsInTheCallersLimit) {
  const struct {
    const char* text;
    uint64_t max;
    bool fits;
  } cases[] = {
      {"9223372036854775807", INT64_MAX, true},
      {"9223372036854775808", INT64_MAX, false},
      {"1125899906842624", 1ULL << 50, true},
      {"1125899906842625", 1ULL << 50, false},
      {"18446744073709551616", UINT64_MAX, false},  // wrapped to 0: still refused
      {"", UINT64_MAX, false},
  };
  // An overflowed read is refused even though its wrapped value is small. A read with no digits is
  // refused under any limit.
  for (const auto& c : cases)
    EXPECT_EQ(ReadLeadingDecimal(std::string(c.text)).FitsIn(c.max), c.fits) << c.text;
}

// ParseDecimal accepts only text that is ASCII digits from start to end with no overflow; a sign,
// a space, a trailing letter or empty text fails.
TEST(DecimalTest, WholeTextOnly) {
  const struct {
    const char* text;
    bool ok;
    uint64_t value;
  } cases[] = {
      {"123", true, 123},
      {"0", true, 0},
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", false, 0},
      {"", false, 0},
      {"12a", false, 0},
      {"1e3", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"-5", false, 0},
      {"+5", false, 0},
  };
  for (const auto& c : cases) {
    // 99 is a marker: on failure ParseDecimal must leave the output as it was, which the second
    // check compares against.
    uint64_t value = 99;
    EXPECT_EQ(ParseDecimal(c.text, &value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.ok ? c.value : 99) << '"' << c.text << "\" (untouched on failure)";
  }
}

}  // namespace
