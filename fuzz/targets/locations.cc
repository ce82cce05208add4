// Typed or pasted locations and the paths compared with the game's folder:
// the input is UTF-16LE text, as the edit field holds it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/location_rule.h"
#include "fuzz/targets/check.h"
#include "sys/decimal.h"
#include "sys/name_key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring text;
  for (size_t i = 0; i + 1 < size; i += 2) text += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));

  if (IsLocationValid(text)) {
    std::wstring location = LocationFromText(text);
    FUZZ_CHECK(location.size() + 1 >= text.size());
    FUZZ_CHECK(text.size() >= 3 && text[1] == L':' && text[2] == L'\\');
  }
  std::wstring key = NameKey(text);
  FUZZ_CHECK(key.empty() || key.back() == L'\\');
  FUZZ_CHECK(NameKey(key) == key);  // a key is its own key
  const std::wstring game = L"C:\\Users\\p\\AppData\\Roaming\\ORVChina";
  if (IsPathInside(text, game)) FUZZ_CHECK(!NameKey(text).empty());
  IsPathInside(game, text);
  // Wide digits, as the sizes typed or read from the registry are.
  LeadingDecimal number = ReadLeadingDecimal(std::wstring_view(text));
  FUZZ_CHECK(number.digits <= text.size());
  return 0;
}
