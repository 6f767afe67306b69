/*
 * Checks how a dbt relation name becomes a cual under the host of a Snowflake account, and how
 * escaped quotes are stripped from such names.
 */
#include "dbt/model/relation_cual.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "dbt/test_cual.hpp"
#include "support/error_messages.hpp"

namespace corbel::dbt::model {
namespace {

using test::dbt_test_cual;
using test::kHost;

// The first account is asked again after a second one was used, which would fail if the host were
// shared between objects.
TEST(DbtCual, EachCualHasTheHostOfItsOwnAccount) {
  EXPECT_EQ(dbt_test_cual().account_host(), "xy12345.snowflakecomputing.com");
  EXPECT_EQ(RelationCual("OTHER").account_host(), "other.snowflakecomputing.com");
  EXPECT_EQ(dbt_test_cual().account_host(), "xy12345.snowflakecomputing.com");
}

// The name is split at its dots. Two or three parts go under the account's host; a single part
// stands alone without it and keeps its case. An empty middle part stays as an empty segment, and
// characters such as a space or $ are percent-encoded.
TEST(DbtCual, RelationNamesAsCuals) {
  const std::string host = kHost;
  struct Case {
    std::string relation;
    std::string cual_value;
  } cases[] = {
      {"ANALYTICS.PUBLIC.ORDERS", host + "/ANALYTICS/PUBLIC/ORDERS"},
      // Unquoted parts are upper-cased as Snowflake stores them, quoted parts keep their case.
      {"analytics.public.orders", host + "/ANALYTICS/PUBLIC/ORDERS"},
      {"\"analytics\".\"Public\".\"ORDERS\"", host + "/analytics/Public/ORDERS"},
      {"\\\"DB\\\".\\\"S\\\".\\\"T\\\"", host + "/DB/S/T"},
      {"SCHEMA.TABLE", host + "/SCHEMA/TABLE"},
      {"\"my table\".\"a$b\".\"x-y_z~\"", host + "/my%20table/a%24b/x-y_z~"},
      {"DB..T", host + "/DB//T"},
      {"orders", "snowflake://orders"},
  };
  for (const auto& c : cases) {
    const auto cual = dbt_test_cual().cual_from_relation_name(c.relation);
    EXPECT_EQ(cual.to_string(), c.cual_value) << c.relation;
    EXPECT_EQ(cual.asset_type(), std::nullopt) << c.relation;
  }
  EXPECT_EQ(test::error_messages([] { dbt_test_cual().cual_from_relation_name("A.B.C.D"); }),
            std::vector<std::string>{"4 name parts is too many for a dbt CUAL"});
}

// Works on a backslash followed by a quote, and removes repeated ones. Plain quotes stay, since
// they decide whether a part keeps its case.
TEST(DbtCual, StripEscapedQuotes) {
  EXPECT_EQ(strip_escaped_quotes("PLAIN"), "PLAIN");
  EXPECT_EQ(strip_escaped_quotes("\\\"\\\"X\\\""), "X");
  EXPECT_EQ(strip_escaped_quotes("X\\\""), "X\\\"");  // only a leading pair starts the strip
  EXPECT_EQ(strip_escaped_quotes("\"X\""), "\"X\"");
}

}  // namespace
}  // namespace corbel::dbt::model
