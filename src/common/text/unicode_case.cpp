/*
 * Maps case in two ways: pure ASCII text goes to the ASCII helpers, and anything else makes a
 * round trip through an ICU string.
 */
#include "common/text/unicode_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "common/text/ascii.hpp"

namespace corbel::text {

namespace {

bool is_ascii(std::string_view text) {
  // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass as
  // ASCII.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

icu::UnicodeString from_utf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string to_utf8(const icu::UnicodeString& value) {
  std::string out;
  value.toUTF8String(out);
  return out;
}

}  // namespace

// ASCII text maps to ASCII under the root locale, so it skips the conversion.
std::string unicode_lowercase(std::string_view text) {
  if (is_ascii(text)) return ascii_lowercase(text);
  // The whole string is mapped at once because case can depend on neighbours: a capital sigma
  // ending a word becomes "ς", elsewhere "σ".
  return to_utf8(from_utf8(text).toLower(icu::Locale::getRoot()));
}

std::string unicode_uppercase(std::string_view text) {
  if (is_ascii(text)) return ascii_uppercase(text);
  return to_utf8(from_utf8(text).toUpper(icu::Locale::getRoot()));
}

}  // namespace corbel::text
