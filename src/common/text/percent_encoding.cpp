/*
 * Turns bytes into percent escapes and back: encoding passes a predicate to the header's template
 * to pick the bytes to escape, and decoding copies malformed escapes through unchanged.
 */
#include "common/text/percent_encoding.hpp"

namespace corbel::text {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

void append_percent_escape(std::string& out, unsigned char byte) {
  out.push_back('%');
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 0x0F]);
}

std::string percent_encode_unreserved(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_percent_encoded(out, bytes, [](unsigned char byte) { return !is_unreserved(byte); });
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit_value(text[i + 1]);
      const int low = hex_digit_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        // Decoded bytes are not scanned again: "%2541" gives "%41", not "A".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace corbel::text
