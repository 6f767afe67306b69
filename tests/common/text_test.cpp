/*
 * Checks strict UTF-8 validation, splitting on one character and JSON string quoting against
 * literal inputs.
 */
#include "common/text.hpp"

#include <gtest/gtest.h>

namespace corbel::text {
namespace {

TEST(Utf8, Validity) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("µs ▹▸ 😀"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xc3"));          // truncated
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
}

TEST(Split, KeepsEmptyPieces) {
  EXPECT_EQ(split("a,b,,c", ','), (std::vector<std::string>{"a", "b", "", "c"}));
  // Empty text is one empty piece, not an empty vector: n separators give n + 1 pieces.
  EXPECT_EQ(split("", ','), (std::vector<std::string>{""}));
}

TEST(JsonQuote, Escapes) { EXPECT_EQ(json_quote("a\"b\\\n"), "\"a\\\"b\\\\\\n\""); }

}  // namespace
}  // namespace corbel::text
