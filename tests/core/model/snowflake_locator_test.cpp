#include "core/model/snowflake_locator.hpp"

#include <gtest/gtest.h>

#include "core/model/cual.hpp"

namespace corbel::core::model::cual {
namespace {

TEST(SnowflakeLocator, HostSegmentsAndType) {
  const std::string host = snowflake_locator_host("XY12345.eu-west-1");
  EXPECT_EQ(host, "xy12345.eu-west-1.snowflakecomputing.com");
  EXPECT_EQ(snowflake_locator_text(host, {"DB", "PUBLIC", "ORDERS"}, "TABLE"),
            "snowflake://xy12345.eu-west-1.snowflakecomputing.com/DB/PUBLIC/ORDERS?type=TABLE");
  EXPECT_EQ(snowflake_locator_text(host, {"DB", "PUBLIC", "ORDERS"}),
            "snowflake://xy12345.eu-west-1.snowflakecomputing.com/DB/PUBLIC/ORDERS");
  // Quotes are doubled before encoding; reserved and non-ASCII bytes are escaped.
  EXPECT_EQ(snowflake_locator_segment("A\"B"), "A%22%22B");
  EXPECT_EQ(snowflake_locator_segment("MY$T/x y~é"), "MY%24T%2Fx%20y~%C3%A9");
  EXPECT_EQ(snowflake_host_from_server_name("XY12345.SnowflakeComputing.com"),
            "xy12345.snowflakecomputing.com");
}

TEST(SnowflakeLocator, NamesAsSqlWritesThem) {
  struct Case {
    const char* sql;
    const char* stored;
  } cases[] = {
      {"orders", "ORDERS"},
      {"Orders", "ORDERS"},
      {"\"Orders\"", "Orders"},
      {"\"a\"\"b\"", "a\"b"},
      {"straße", "STRASSE"},
      {"\"\"", ""},
      {"", ""},
      {"\"x", "\"X"},
  };
  for (const auto& c : cases) EXPECT_EQ(snowflake_name_from_sql(c.sql), c.stored) << c.sql;
}

}  // namespace
}  // namespace corbel::core::model::cual
