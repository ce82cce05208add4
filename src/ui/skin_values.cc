/*
 * Parses skin attribute text into ints, colours, four-sided quads, alignments and stretch modes.
 * The colour and quad parsers split the text at commas and read each part with ParseSkinInt;
 * malformed input yields a default value and never an error.
 */
#include "ui/skin_values.h"

#include <cstdint>
#include <cwchar>
#include <vector>

#include "sys/decimal.h"

namespace {

// Every comma starts a new part, so "" gives one empty part and "1,2," gives three parts, the last
// one empty; on the last part, npos minus start still reaches the end in substr.
std::vector<std::wstring> SplitAtComma(const std::wstring& text) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(L',', start);
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::wstring::npos) return parts;
    start = comma + 1;
  }
}

}  // namespace

// Leading spaces or tabs and one sign are skipped; when no digit follows them, the result is 0.
int ParseSkinInt(const std::wstring& text) {
  const wchar_t* p = text.c_str();
  while (*p == L' ' || *p == L'\t') ++p;
  bool negative = false;
  if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
  LeadingDecimal number = ReadLeadingDecimal(p);
  if (number.digits == 0) return 0;
  // 2^32 divides 2^64, so the low 32 bits hold even past 64 bits.
  uint32_t value = static_cast<uint32_t>(number.value);
  // Negation wraps in unsigned arithmetic: "-5" reads 5, 0u - 5 is 4294967291, and that converts
  // back to -5.
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

// Anything but exactly three parts gives black; each channel keeps only its low eight bits, so
// "300,-1,0" gives RGB(44, 255, 0).
COLORREF ParseSkinColor(const std::wstring& text) {
  if (text.empty()) return RGB(0, 0, 0);
  std::vector<std::wstring> parts = SplitAtComma(text);
  if (parts.size() != 3) return RGB(0, 0, 0);
  return RGB(ParseSkinInt(parts[0]) & 0xFF, ParseSkinInt(parts[1]) & 0xFF,
             ParseSkinInt(parts[2]) & 0xFF);
}

Quad ParseSkinQuad(const std::wstring& text) {
  Quad quad;
  if (text.empty()) return quad;
  std::vector<std::wstring> parts = SplitAtComma(text);
  if (parts.size() != 4) return quad;
  quad.left = ParseSkinInt(parts[0]);
  quad.top = ParseSkinInt(parts[1]);
  quad.right = ParseSkinInt(parts[2]);
  quad.bottom = ParseSkinInt(parts[3]);
  return quad;
}

int ParseSkinAlignment(const std::wstring& text, int fallback) {
  if (text == L"left") return kAlignLeft;
  if (text == L"top") return kAlignTop;
  if (text == L"right") return kAlignRight;
  if (text == L"bottom") return kAlignBottom;
  if (text == L"center") return kAlignCenter;
  return fallback;
}

int ParseSkinStretch(const std::wstring& text) {
  if (text == L"scale") return kStretchScale;
  if (text == L"fill") return kStretchFill;
  return kStretchNone;
}
