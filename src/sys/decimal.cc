/*
 * Reads the ASCII digits at the start of narrow or wide text into a LeadingDecimal through one
 * template; ParseDecimal then also requires that the digits fill the whole text.
 */
#include "sys/decimal.h"

namespace {

template <class Char>
LeadingDecimal ReadDigits(std::basic_string_view<Char> text) {
  LeadingDecimal number;
  for (Char ch : text) {
    if (ch < Char('0') || ch > Char('9')) break;
    uint64_t digit = static_cast<uint64_t>(ch - Char('0'));
    // value*10+digit exceeds UINT64_MAX exactly when value > (UINT64_MAX-digit)/10:
    // 1844674407370955161 then 5 gives UINT64_MAX, but then 6 overflows; once set, overflow stays
    // set.
    if (number.value > (UINT64_MAX - digit) / 10) number.overflow = true;
    number.value = number.value * 10 + digit;  // wraps past 2^64, as documented
    ++number.digits;
  }
  return number;
}

}  // namespace

LeadingDecimal ReadLeadingDecimal(std::string_view text) { return ReadDigits(text); }

LeadingDecimal ReadLeadingDecimal(std::wstring_view text) { return ReadDigits(text); }

bool ParseDecimal(std::string_view text, uint64_t* value) {
  LeadingDecimal number = ReadLeadingDecimal(text);
  // Empty text passes the length test with zero digits, so FitsIn's digits > 0 refuses it.
  if (number.digits != text.size() || !number.FitsIn(UINT64_MAX)) return false;
  *value = number.value;
  return true;
}
