/*
 * Checks that split keeps empty pieces, even for empty input, and that json_quote escapes its text
 * and adds surrounding quotes.
 */
#include <gtest/gtest.h>

#include "common/text/json_quote.hpp"
#include "common/text/split.hpp"

namespace corbel::text {
namespace {

TEST(Split, KeepsEmptyPieces) {
  EXPECT_EQ(split("a,b,,c", ','), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(split("", ','), (std::vector<std::string>{""}));
}

TEST(JsonQuote, Escapes) { EXPECT_EQ(json_quote("a\"b\\\n"), "\"a\\\"b\\\\\\n\""); }

}  // namespace
}  // namespace corbel::text
