/*
 * Pins quote doubling and its reverse: a"b"" becomes a""b"""" one way, and text without a doubled
 * quote gives nullopt the other way.
 */
#include "core/model/doubled_quotes.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace corbel::core::model::cual {
namespace {

TEST(DoubledQuotes, DoubledAndMadeSingle) {
  EXPECT_EQ(double_quotes("plain"), "plain");
  EXPECT_EQ(double_quotes("a\"b\"\""), "a\"\"b\"\"\"\"");
  EXPECT_EQ(name_of_doubled_quote_form("my \"\"sch\"\""), "my \"sch\"");
  // Four quotes become two, while the lone quote before c stays as it is.
  EXPECT_EQ(name_of_doubled_quote_form("a\"\"\"\"b\"c"), "a\"\"b\"c");
  EXPECT_EQ(name_of_doubled_quote_form("my \"sch\""), std::nullopt);
}

}  // namespace
}  // namespace corbel::core::model::cual
