// Two Snowflake connectors of different accounts in one process: each one's cuals, prefix and
// endpoint name its own account, whichever was built first.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/snowflake_fake.hpp"
#include "snowflake/connector.hpp"
#include "snowflake/model/names.hpp"
#include "snowflake/snowflake_test_env.hpp"

namespace corbel::snowflake {
namespace {

using model::cual_for_object;
using model::ObjectKind;

using test::FakeAccount;
using test::SnowflakeFake;

// One database with one schema and one table, a role holding SELECT on the table and a user.
FakeAccount account_with(const std::string& database) {
  // A grant row reads privilege, kind, database, schema, name, role. The DATABASE grant leaves the
  // two container fields empty and puts the database in the name's place.
  FakeAccount a;
  a.databases = {database};
  a.schemas = {{database, "PUBLIC"}};
  a.objects = {{database, "PUBLIC", "ORDERS", "TABLE"}};
  a.roles = {"ANALYST"};
  a.users = {{"JANE", "", "", "", "JANE", "JANE", false}};
  a.role_grants = {{"ANALYST", "USER", "JANE"}};
  a.grants = {{"SELECT", "TABLE", database, "PUBLIC", "ORDERS", "ANALYST"},
              {"USAGE", "DATABASE", "", "", database, "ANALYST"}};
  a.future_grants = {{database, "PUBLIC", "SELECT", "TABLE", "ANALYST"}};
  return a;
}

// A fake that accepts only tokens issued for `account`, holding `database`.
void serve(SnowflakeFake& fake, const std::string& account, const std::string& database) {
  fake.set_account(account_with(database));
  // Both fakes use the same key and user, so the account is what tells their tokens apart. It is
  // passed as configured, not in lower case.
  fake.require_token(fixtures::test_key().public_pem, account, fixtures::kUser,
                     fixtures::kFingerprint);
}

std::unique_ptr<Connector> connector_of(const SnowflakeFake& fake, const std::string& account,
                                        fixtures::RecordingHooks& hooks) {
  auto credentials = fixtures::credentials_for(fake);
  // Replaces the account that came with the fake's credentials. It must be the one given to
  // serve(), or the fake does not accept the connector's tokens.
  credentials["account"] = account;
  return Connector::create({"snowflake", {}}, credentials, std::nullopt, std::nullopt,
                           hooks.hooks());
}

core::connectors::ConnectorData fetched(const Connector& connector) { return connector.get_data(); }

// Every cual text of the data: assets, their parents, policies, default policies and
// effective permissions.
std::vector<std::string> cuals_of(const core::connectors::ConnectorData& data) {
  // Repeats are kept: a cual that is an asset, a parent and a policy's target is listed each time,
  // so the size counts mentions rather than distinct cuals.
  std::vector<std::string> out;
  for (const auto& asset : data.assets) {
    out.push_back(asset.cual.to_string());
    out.insert(out.end(), asset.child_of.begin(), asset.child_of.end());
  }
  for (const auto& policy : data.policies) {
    out.insert(out.end(), policy.governs_assets.begin(), policy.governs_assets.end());
  }
  for (const auto& policy : data.default_policies) out.push_back(policy.root_asset.to_string());
  for (const auto& [user, row] : data.effective_permissions) {
    for (const auto& [cual, permissions] : row) out.push_back(cual.to_string());
  }
  return out;
}

// Both connectors exist before either one fetches, so an account held in shared state would be
// overwritten by the second and show up in the first one's data.
TEST(TwoAccounts, EachConnectorsCualsPrefixAndHostAreItsOwn) {
  SnowflakeFake first_fake;
  SnowflakeFake second_fake;
  serve(first_fake, "FIRST01.eu-west-1", "SALES");
  serve(second_fake, "Second02", "FINANCE");
  fixtures::RecordingHooks hooks;
  const auto first = connector_of(first_fake, "FIRST01.eu-west-1", hooks);
  const auto second = connector_of(second_fake, "Second02", hooks);

  // The host in a cual is in lower case whatever the case of the configured account:
  // FIRST01.eu-west-1 gives first01.eu-west-1, with the part after the dot kept.
  const std::string first_prefix = "snowflake://first01.eu-west-1.snowflakecomputing.com";
  const std::string second_prefix = "snowflake://second02.snowflakecomputing.com";
  EXPECT_EQ(first->settings().cual_account, "first01.eu-west-1.snowflakecomputing.com");
  EXPECT_EQ(second->settings().cual_account, "second02.snowflakecomputing.com");

  // Fetched in the opposite order of construction: the order decides nothing.
  const auto second_data = fetched(*second);
  const auto first_data = fetched(*first);
  EXPECT_EQ(first_data.failed_reads, 0u) << "every read carries a token for the first account";
  EXPECT_EQ(second_data.failed_reads, 0u) << "every read carries a token for the second account";
  EXPECT_EQ(first_data.cual_prefix, std::optional<std::string>(first_prefix));
  EXPECT_EQ(second_data.cual_prefix, std::optional<std::string>(second_prefix));

  // Pointers spare a copy of the data, and both tuples must have the same type for the braced list
  // to be iterated.
  for (const auto& [data, prefix, database] :
       {std::tuple{&first_data, first_prefix, std::string("SALES")},
        std::tuple{&second_data, second_prefix, std::string("FINANCE")}}) {
    ASSERT_EQ(data->assets.size(), 3u) << prefix;
    const auto cual_values = cuals_of(*data);
    // Three assets with one parent each make at most six texts, so a larger count means that
    // policies, default policies or permissions gave some too. It also keeps the loop below from
    // passing on an empty list.
    EXPECT_GT(cual_values.size(), 6u) << prefix;
    for (const auto& cual_value : cual_values) {
      // The slash ends the host, so a longer host that begins alike does not match. The database
      // after it keeps its upper case.
      EXPECT_TRUE(cual_value.starts_with(prefix + "/" + database)) << cual_value;
    }
  }

  // Plans name the objects of their own cuals only.
  core::connectors::LocalConnectorDiffs diffs;
  // The object's names go from the inside out: table, schema, database, then the kind.
  core::connectors::LocalPolicyDiff policy{
      cual_for_object(second->settings().cual_account,
                      {"ORDERS", "PUBLIC", "FINANCE", ObjectKind::Table}),
      {},
      {}};
  policy.groups.emplace("ANALYST", core::connectors::PolicyDiffDetails::Remove{});
  diffs.policies.push_back(policy);
  // The whole list is compared, so a statement too many fails as well. The group removed from the
  // policy is the role in the REVOKE.
  EXPECT_EQ(second->plan_changes(diffs),
            std::vector<std::string>{
                "REVOKE ALL ON TABLE \"FINANCE\".\"PUBLIC\".\"ORDERS\" FROM ROLE \"ANALYST\""});
}

TEST(TwoAccounts, WithoutAUrlEachConnectorTalksToItsOwnAccountsHost) {
  fixtures::RecordingHooks hooks;
  SnowflakeFake unused;
  auto credentials = fixtures::credentials_for(unused);
  credentials.erase("url");
  credentials["account"] = "FIRST01.eu-west-1";
  const auto first =
      Connector::create({"snowflake", {}}, credentials, std::nullopt, std::nullopt, hooks.hooks());
  // The map changes after the first connector is built and before its endpoint is read, so the
  // checks also show that the first keeps its own account.
  credentials["account"] = "Second02";
  const auto second =
      Connector::create({"snowflake", {}}, credentials, std::nullopt, std::nullopt, hooks.hooks());
  // The endpoint keeps the account's spelling, as in Second02, while the cual account checked
  // below is in lower case, second02.
  EXPECT_EQ(first->client().statements_endpoint(),
            "https://FIRST01.eu-west-1.snowflakecomputing.com/api/v2/statements");
  EXPECT_EQ(second->client().statements_endpoint(),
            "https://Second02.snowflakecomputing.com/api/v2/statements");
  EXPECT_EQ(first->settings().cual_account, "first01.eu-west-1.snowflakecomputing.com");
  EXPECT_EQ(second->settings().cual_account, "second02.snowflakecomputing.com");
}

}  // namespace
}  // namespace corbel::snowflake
