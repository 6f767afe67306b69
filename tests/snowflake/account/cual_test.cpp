#include "snowflake/account/cual.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corbel::snowflake::account {
namespace {

TEST(SnowflakeCual, HostSegmentsAndType) {
  const std::string host = cual_host("XY12345.eu-west-1");
  EXPECT_EQ(host, "xy12345.eu-west-1.snowflakecomputing.com");
  EXPECT_EQ(cual_text(host, {"DB", "PUBLIC", "ORDERS"}, "TABLE"),
            "snowflake://xy12345.eu-west-1.snowflakecomputing.com/DB/PUBLIC/ORDERS?type=TABLE");
  EXPECT_EQ(cual_text(host, {"DB", "PUBLIC", "ORDERS"}),
            "snowflake://xy12345.eu-west-1.snowflakecomputing.com/DB/PUBLIC/ORDERS");
  // A name is kept as the platform stores it (double quotes single); reserved and non-ASCII
  // bytes are escaped.
  EXPECT_EQ(cual_segment("A\"B"), "A%22B");
  EXPECT_EQ(cual_segment("MY$T/x y~é"), "MY%24T%2Fx%20y~%C3%A9");
  EXPECT_EQ(host_from_server_name("XY12345.SnowflakeComputing.com"),
            "xy12345.snowflakecomputing.com");
}

// The forms in which one account may be written on both sides of the match: the hosts of two
// connectors' cuals.
TEST(SnowflakeCual, HostsOfOneAccount) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"acct12345", "acct12345", true},
      {"acct12345", "ACCT12345", true},
      {"acct12345", "acct12345.eu-west-1", true},
      {"acct12345.eu-west-1", "acct12345.eu-west-1.aws", true},
      {"acct12345", "acct12345.eu-west-1.aws", true},
      {"myorg-my_account", "myorg-my-account", true},
      {"myorg-acct12345", "MYORG-ACCT12345", true},
      {"acct12345.eu-west-1", "acct12345.us-east-2", false},
      {"acct12345.eu-west-1.aws", "acct12345.eu-west-1.azure", false},
      {"acct12345", "acct123456", false},
      {"acct12345", "myorg-acct12345", false},
      {"myorg-acct12345", "otherorg-acct12345", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    const std::string a = cual_host(c.a);
    const std::string b = cual_host(c.b);
    EXPECT_EQ(same_account(a, b), c.same);
    EXPECT_EQ(same_account(b, a), c.same);
  }
  EXPECT_EQ(account_of_host("acct12345.eu-west-1.snowflakecomputing.com"), "acct12345.eu-west-1");
  EXPECT_EQ(account_of_host("example.com"), "example.com");
}

TEST(SnowflakeCual, NamesAsSqlWritesThem) {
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
  for (const auto& c : cases) EXPECT_EQ(name_from_sql(c.sql), c.stored) << c.sql;
}

}  // namespace
}  // namespace corbel::snowflake::account
