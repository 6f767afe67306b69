/*
 * Maps the case of a UTF-8 text by decoding it into an ICU string, mapping it under the root
 * locale and encoding it again; the result may differ in byte length.
 */
#include "snowflake/unicode_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace corbel::snowflake {

std::string to_upper(std::string_view text) {
  auto value = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  value.toUpper(icu::Locale::getRoot());
  std::string out;
  value.toUTF8String(out);
  return out;
}

std::string to_lower(std::string_view text) {
  auto value = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  value.toLower(icu::Locale::getRoot());
  std::string out;
  value.toUTF8String(out);
  return out;
}

}  // namespace corbel::snowflake
