// Decimal numbers as answers, headers and skins write them: ASCII digits
// only, no sign, no spaces. What may come before the digits, and the
// largest number taken, are each caller's own rule.
//
// Thread affinity: none; plain functions.

#ifndef SYS_DECIMAL_H_
#define SYS_DECIMAL_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

struct LeadingDecimal {
  size_t digits = 0;      // how many digits the text begins with; 0: none
  uint64_t value = 0;     // the number modulo 2^64
  bool overflow = false;  // the number is 2^64 or more

  // At least one digit, and the number is no larger than |max|.
  bool FitsIn(uint64_t max) const { return digits > 0 && !overflow && value <= max; }
};

// The number the digits at the start of |text| form; whatever follows them
// is left to the caller.
LeadingDecimal ReadLeadingDecimal(std::string_view text);
LeadingDecimal ReadLeadingDecimal(std::wstring_view text);

// True when |text| is one or more digits and nothing else, and the number
// fits in 64 bits.
bool ParseDecimal(std::string_view text, uint64_t* value);

#endif  // SYS_DECIMAL_H_
