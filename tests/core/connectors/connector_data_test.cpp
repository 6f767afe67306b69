/*
 * Checks how connector data compares and is keyed, then runs a fake connector through the
 * Connector interface. The fake is built around one ConnectorData, which get_data returns, and it
 * keeps a copy of each set of diffs given to plan_changes and apply_changes. The calls go through
 * the interface, while the fake's own fields set their outcome and show what arrived.
 */
#include "core/connectors/connector_data.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fakes/fake_connector.hpp"

namespace corbel::core::connectors {
namespace {

using model::PermissionMode;
using ::testing::ElementsAre;

TEST(ConnectorData, DefaultPolicyGranteesOfOneNameDifferByKind) {
  auto as_user = RawDefaultPolicyGrantee::user("ANALYST");
  auto as_group = RawDefaultPolicyGrantee::group("ANALYST");
  EXPECT_NE(as_user, as_group);

  // The two policies differ in nothing but the grantee's kind, so the inequality can only come
  // from there.
  RawDefaultPolicy a;
  a.root_asset = Cual("snowflake://acct/DB?type=DATABASE");
  a.matching_path = "/*";
  a.target_type = AssetType{"SCHEMA"};
  a.grantee = as_user;
  RawDefaultPolicy b = a;
  b.grantee = as_group;
  EXPECT_NE(a, b);
}

TEST(ConnectorData, EffectivePermissionsAreKeyedByLocalUserAndCual) {
  ConnectorData data;
  Cual table("snowflake://acct/DB/S/T?type=TABLE");
  data.effective_permissions["alice"][table].insert(
      EffectivePermission("SELECT", PermissionMode::allow(), {"role R"}));
  // A Cual built anew from the same text must reach the cell filled above. The set compares
  // permissions by privilege and insert keeps an existing element, so this deny is dropped and the
  // first allow stays.
  data.effective_permissions["alice"][Cual("snowflake://acct/DB/S/T?type=TABLE")].insert(
      EffectivePermission("SELECT", PermissionMode::deny(), {"other"}));
  const auto& cell = data.effective_permissions.at("alice").at(table);
  ASSERT_EQ(cell.size(), 1u);  // one permission per privilege
  EXPECT_EQ(cell.find("SELECT")->mode, PermissionMode::allow());
}

TEST(ConnectorData, TheFakeHandsBackItsDataAndRecordsTheDiffsItIsGiven) {
  ConnectorData data;
  data.users.push_back(RawUser("alice", {}, {}, {"analysts"}, {}));
  data.groups.push_back(RawGroup("analysts", {}, {}, {"alice"}, {}, {}));
  data.cual_prefix = "snowflake://acct";
  test::FakeConnector fake(data);
  // Both names refer to one object, so setting check_result on the fake changes what the interface
  // answers next.
  const Connector& connector = fake;

  EXPECT_EQ(connector.get_data(), data);
  EXPECT_EQ(fake.get_data_calls, 1);
  EXPECT_TRUE(connector.check());
  fake.check_result = false;
  EXPECT_FALSE(connector.check());

  LocalConnectorDiffs diffs;
  diffs.groups.push_back({"analysts", LocalGroupDiffDetails::Add{{"parent"}}});
  diffs.users.push_back({"alice", {"analysts"}, {}});
  LocalPolicyDiff policy{Cual("snowflake://acct/DB?type=DATABASE"), {}, {}};
  policy.groups.emplace("analysts", PolicyDiffDetails::Add{PolicyState{{"USAGE"}, {}}});
  diffs.policies.push_back(policy);
  LocalDefaultPolicyDiff default_policy{
      Cual("snowflake://acct/DB?type=DATABASE"), "/*", AssetType{"SCHEMA"}, {}, {}};
  default_policy.users.emplace(
      "alice", DefaultPolicyDiffDetails::Modify{std::nullopt, {"USAGE"}, {}, {}, {}});
  diffs.default_policies.push_back(default_policy);
  EXPECT_FALSE(diffs.empty());

  // The plan follows its own order, not the order of filling: the default policy was pushed last
  // but comes before the policy.
  EXPECT_THAT(connector.plan_changes(diffs),
              ElementsAre("group analysts", "user alice",
                          "default policy snowflake://acct/DB?type=DATABASE",
                          "policy snowflake://acct/DB?type=DATABASE"));
  ApplyProgress progress;
  // One group, one user, one policy and one default policy make the 4 changes.
  EXPECT_EQ(connector.apply_changes(diffs, progress),
            (ApplyResult{.summary = "applied 4 changes"}));
  EXPECT_THAT(fake.planned, ElementsAre(diffs));
  EXPECT_THAT(fake.applied, ElementsAre(diffs));

  fake.apply_error = "unable to connect";
  EXPECT_THROW(connector.apply_changes(diffs, progress), Error);
  // The fake records diffs before it throws, so the failed apply counts too: 1 + 1 = 2.
  EXPECT_EQ(fake.applied.size(), 2u);
}

}  // namespace
}  // namespace corbel::core::connectors
