#pragma once
// Percent-encoding of bytes for URLs and cual texts: a byte becomes "%" and two upper-case
// hexadecimal digits.
//
//   percent_encode_unreserved("a b/é")  // "a%20b%2F%C3%A9"
//   percent_decode("a%20b%2f")          // "a b/"

#include <string>
#include <string_view>

namespace corbel::text {

// ASCII letters, digits, "-", ".", "_" and "~": the bytes that never need encoding.
constexpr bool is_unreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// The value of a hexadecimal digit of either case, or -1 for any other byte.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends "%" and the two upper-case hexadecimal digits of `byte`.
void append_percent_escape(std::string& out, unsigned char byte);

// Appends `bytes` with every byte for which `escaped(byte)` holds percent-encoded.
template <class Escaped>
void append_percent_encoded(std::string& out, std::string_view bytes, Escaped escaped) {
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (escaped(byte)) {
      append_percent_escape(out, byte);
    } else {
      out.push_back(c);
    }
  }
}

// `bytes` with every byte other than the unreserved ones percent-encoded, so "/", "?", "#" and
// "%" in a value cannot change the structure of the URL it is put into.
std::string percent_encode_unreserved(std::string_view bytes);

// Replaces each "%" followed by two hexadecimal digits (either case) by that byte; everything
// else stays, "+" included. The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace corbel::text
