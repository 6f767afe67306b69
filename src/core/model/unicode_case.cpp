/*
 * Lower-cases UTF-8 text, with a byte loop when all of it is ASCII and ICU otherwise.
 */
#include "core/model/unicode_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace corbel::core::access_graph {

std::string to_lowercase(std::string_view text) {
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  std::string out;
  if (ascii) {
    out.reserve(text.size());
    for (char c : text) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result the same on every machine; under a Turkish one `I` would
  // become a dotless i.
  u.toLower(icu::Locale::getRoot());
  u.toUTF8String(out);
  return out;
}

}  // namespace corbel::core::access_graph
