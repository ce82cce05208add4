/*
 * Backs the platform text functions with MultiByteToWideChar, sized by a first counting call, and
 * with CharLowerBuffW on a copy.
 */
#include "sys/text_platform.h"

#include <windows.h>

namespace {

std::wstring Decode(UINT code_page, DWORD flags, const std::string& bytes) {
  // The byte count must fit the API's int length.
  if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return std::wstring();
  int length = static_cast<int>(bytes.size());
  int chars = MultiByteToWideChar(code_page, flags, bytes.data(), length, nullptr, 0);
  // With MB_ERR_INVALID_CHARS, malformed UTF-8 makes the count 0, so the result is empty.
  if (chars <= 0) return std::wstring();
  std::wstring text(chars, L'\0');
  MultiByteToWideChar(code_page, flags, bytes.data(), length, &text[0], chars);
  return text;
}

}  // namespace

std::wstring DecodeUtf8Strict(const std::string& bytes) {
  return Decode(CP_UTF8, MB_ERR_INVALID_CHARS, bytes);
}

std::wstring DecodeOemCodePage(const std::string& bytes) { return Decode(CP_OEMCP, 0, bytes); }

std::wstring LowerCase(const std::wstring& text) {
  std::wstring lower = text;
  if (!lower.empty()) CharLowerBuffW(&lower[0], static_cast<DWORD>(lower.size()));
  return lower;
}
