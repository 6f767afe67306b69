/*
 * Pins percent-encoding and its decoding byte by byte, without regard to whether the bytes form
 * UTF-8. Tables fix chosen inputs, loops over all 256 byte values fix the unreserved set, and a
 * round trip ties the encoder to the decoder. Malformed escapes pass through the decoder unchanged
 * instead of failing.
 */
#include "common/text/percent_encoding.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace corbel::text {
namespace {

TEST(PercentEncodeUnreserved, KeepsUnreservedAndEncodesEverythingElse) {
  struct Case {
    std::string in, out;
  };
  // The explicit length of 8 keeps the text after the NUL, where a plain literal would end.
  const std::vector<Case> cases = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"../etc/passwd", "..%2Fetc%2Fpasswd"},
      {"x?y#z", "x%3Fy%23z"},
      {"100%", "100%25"},
      {"a+b&c=d", "a%2Bb%26c%3Dd"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {std::string("nul\0byte", 8), "nul%00byte"},
      {"(default)", "%28default%29"},
      // The bytes next to the unreserved ranges, and bytes that are not UTF-8.
      {"@[`{/:", "%40%5B%60%7B%2F%3A"},
      {"\x7F\x80\xFF", "%7F%80%FF"},
      {"\"quoted\"", "%22quoted%22"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode_unreserved(c.in), c.out) << c.in;
}

TEST(PercentEncodeUnreserved, UnreservedBytesAreExactlyLettersDigitsAndFourMarks) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const bool expected = std::isalnum(b) != 0 || b == '-' || b == '.' || b == '_' || b == '~';
    EXPECT_EQ(is_unreserved(byte), expected) << b;
    // An encoded byte takes three characters, "%" and two hex digits; a kept one stays a single
    // character.
    EXPECT_EQ(percent_encode_unreserved(std::string(1, static_cast<char>(byte))).size(),
              expected ? 1u : 3u)
        << b;
  }
}

TEST(AppendPercentEncoded, EncodesOnlyWhatThePredicateNames) {
  std::string out = "q=";
  // The predicate alone decides, so even "%" stays bare here, and the result goes after the "q="
  // already in the string.
  append_percent_encoded(out, "a b/c%", [](unsigned char byte) { return byte == ' '; });
  EXPECT_EQ(out, "q=a%20b/c%");
}

TEST(PercentDecode, Cases) {
  struct Case {
    std::string in, out;
  };
  // Decoding is a single pass: "100%25" gives "100%", and a decoded "%" is not read again as the
  // start of an escape.
  const std::vector<Case> cases = {
      {"", ""},
      {"a%20b", "a b"},
      {"%2f%2F", "//"},  // either case
      {"%C3%A9", "\xC3\xA9"},
      {"%FF%00", std::string("\xFF\0", 2)},  // bytes, not necessarily UTF-8
      {"a+b", "a+b"},                        // "+" stays
      {"%", "%"},                            // a "%" without two hex digits stays
      {"%4", "%4"},
      {"%4G", "%4G"},
      {"%G1", "%G1"},
      {"%%41", "%A"},  // the first "%" stays, the second starts an escape
      {"100%25", "100%"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(PercentDecode, UndoesTheEncodingOfEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // This holds for "%" too because the encoder writes it as "%25", so no input byte can pass for
  // an escape.
  EXPECT_EQ(percent_decode(percent_encode_unreserved(all)), all);
}

}  // namespace
}  // namespace corbel::text
