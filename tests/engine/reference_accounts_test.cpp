// The move of references-only connectors' cuals onto the fetched account they name in
// another form, and when it is left alone.
#include "engine/reference_accounts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "snowflake/account/cual.hpp"

namespace corbel::engine {
namespace {

namespace connectors = core::connectors;
using core::model::cual::Cual;

constexpr const char* kDomain = ".snowflakecomputing.com";

// The types whose cuals name accounts: Snowflake's, as its connector type gives them.
const connectors::ConnectorTypeTable& account_types() {
  static const connectors::ConnectorTypeTable types = {
      {.name = "snowflake",
       .cual_accounts =
           connectors::CualAccounts{.scheme = snowflake::account::kCualScheme,
                                    .account_of_host = snowflake::account::account_of_host,
                                    .same_account = snowflake::account::same_account}}};
  return types;
}

// A connector owning the prefix of `account`, or none.
connectors::ConnectorData owner_of(std::optional<std::string> account) {
  connectors::ConnectorData data;
  if (account) data.cual_prefix = "snowflake://" + *account + kDomain;
  return data;
}

// A references-only connector's data: RAW.S.T, from which DB.S.V is built, in `account`.
connectors::ConnectorData references_in(const std::string& account) {
  const std::string host = "snowflake://" + account + kDomain;
  connectors::ConnectorData data;
  data.asset_references.push_back(
      {.cual = Cual(host + "/RAW/S/T"), .derived_to = {host + "/DB/S/V"}});
  return data;
}

TEST(ReferenceAccounts, ReferencesMoveOntoTheOneFetchedAccountTheyName) {
  struct Case {
    const char* label;
    std::vector<std::string> owners;  // the accounts of the connectors with prefixes
    std::string referenced;           // the account the references are written for
    std::string expected;             // the account they name afterwards
  } cases[] = {
      {"locator with region", {"xy12345"}, "xy12345.eu-west-1", "xy12345"},
      {"fetched with region and cloud",
       {"xy12345.eu-west-1.aws"},
       "xy12345",
       "xy12345.eu-west-1.aws"},
      {"already a fetched prefix", {"xy12345", "xy12345.eu-west-1"}, "xy12345", "xy12345"},
      {"two accounts match", {"xy12345.eu-west-1", "xy12345.us-east-2"}, "xy12345", "xy12345"},
      {"another account", {"ab98765"}, "xy12345", "xy12345"},
      {"organisation name against a locator", {"xy12345"}, "myorg-xy12345", "myorg-xy12345"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    core::graph::FetchedConnectorData fetched;
    for (std::size_t i = 0; i < c.owners.size(); ++i) {
      fetched.emplace_back(owner_of(c.owners[i]), "sf" + std::to_string(i));
    }
    fetched.emplace_back(references_in(c.referenced), "shop");
    const auto tables = match_reference_accounts(fetched, account_types());
    const std::string host = "snowflake://" + c.expected + kDomain;
    const auto& reference = fetched.back().first.asset_references.front();
    EXPECT_EQ(reference.cual.to_string(), host + "/RAW/S/T");
    EXPECT_EQ(reference.derived_to, connectors::CualTextSet{host + "/DB/S/V"});
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables.front().connector, "shop");
    ASSERT_EQ(tables.front().tables.size(), 1u);
    EXPECT_EQ(tables.front().tables.front().to_string(), host + "/RAW/S/T");
  }
}

// The references of a connector that owns a prefix of its own are its business, and are neither
// moved nor counted.
TEST(ReferenceAccounts, ConnectorsWithAPrefixOfTheirOwnAreLeftAlone) {
  core::graph::FetchedConnectorData fetched;
  fetched.emplace_back(owner_of("xy12345"), "sf");
  auto tableau = references_in("xy12345.eu-west-1");
  tableau.cual_prefix = "tableau://server@site";
  fetched.emplace_back(tableau, "tab");
  EXPECT_TRUE(match_reference_accounts(fetched, account_types()).empty());
  EXPECT_EQ(fetched.back().first.asset_references.front().cual.to_string(),
            "snowflake://xy12345.eu-west-1.snowflakecomputing.com/RAW/S/T");
}

// Without a type that names accounts, a reference keeps the account it was written for.
TEST(ReferenceAccounts, NoTypeNamingAccountsMovesNothing) {
  core::graph::FetchedConnectorData fetched;
  fetched.emplace_back(owner_of("xy12345"), "sf");
  fetched.emplace_back(references_in("xy12345.eu-west-1"), "shop");
  const auto tables = match_reference_accounts(fetched, {});
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables.front().tables.front().to_string(),
            std::string("snowflake://xy12345.eu-west-1") + kDomain + "/RAW/S/T");
}

}  // namespace
}  // namespace corbel::engine
