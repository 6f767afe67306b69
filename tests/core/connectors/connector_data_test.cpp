#include "core/connectors/connector_data.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fakes/fake_connector.hpp"

namespace corbel::core::connectors {
namespace {

using access_graph::PermissionMode;
using ::testing::ElementsAre;

// Each constructor argument must land in the field of its name; the sets are all of one type, so a
// swapped argument would compile.
TEST(ConnectorData, ConstructorsPutEachArgumentIntoItsField) {
  RawUser user("alice", {UserIdentifier::email("a@x.io")}, {{"k", "v"}}, {"g1"}, {"p1"});
  EXPECT_EQ(user.name, "alice");
  EXPECT_EQ(user.identifiers, std::set<UserIdentifier>{UserIdentifier::email("a@x.io")});
  EXPECT_EQ(user.metadata, (Metadata{{"k", "v"}}));
  EXPECT_EQ(user.member_of, NameSet{"g1"});
  EXPECT_EQ(user.granted_by, NameSet{"p1"});

  RawGroup group("g", {{"k", "v"}}, {"parent"}, {"u"}, {"child"}, {"p"});
  EXPECT_EQ(group.name, "g");
  EXPECT_EQ(group.metadata, (Metadata{{"k", "v"}}));
  EXPECT_EQ(group.member_of, NameSet{"parent"});
  EXPECT_EQ(group.includes_users, NameSet{"u"});
  EXPECT_EQ(group.includes_groups, NameSet{"child"});
  EXPECT_EQ(group.granted_by, NameSet{"p"});

  Cual cual("snowflake://acct/DB/S/T?type=TABLE");
  RawAsset asset(cual, "T", AssetType{"TABLE"}, {{"k", "v"}}, {"p"}, {"snowflake://acct/DB/S"},
                 {"child"}, {"from"}, {"to"}, {"tag"});
  EXPECT_EQ(asset.cual, cual);
  EXPECT_EQ(asset.name, "T");
  EXPECT_EQ(asset.asset_type, AssetType{"TABLE"});
  EXPECT_EQ(asset.metadata, (Metadata{{"k", "v"}}));
  EXPECT_EQ(asset.governed_by, NameSet{"p"});
  EXPECT_EQ(asset.child_of, CualTextSet{"snowflake://acct/DB/S"});
  EXPECT_EQ(asset.parent_of, CualTextSet{"child"});
  EXPECT_EQ(asset.derived_from, CualTextSet{"from"});
  EXPECT_EQ(asset.derived_to, CualTextSet{"to"});
  EXPECT_EQ(asset.tagged_as, NameSet{"tag"});

  RawAssetReference reference(cual, {{"enabled", "true"}}, {"p"}, {"up"}, {"down"}, {"from"},
                              {"to"}, {"tag"});
  EXPECT_EQ(reference.cual, cual);
  EXPECT_EQ(reference.metadata, (Metadata{{"enabled", "true"}}));
  EXPECT_EQ(reference.governed_by, NameSet{"p"});
  EXPECT_EQ(reference.child_of, CualTextSet{"up"});
  EXPECT_EQ(reference.parent_of, CualTextSet{"down"});
  EXPECT_EQ(reference.derived_from, CualTextSet{"from"});
  EXPECT_EQ(reference.derived_to, CualTextSet{"to"});
  EXPECT_EQ(reference.tagged_as, NameSet{"tag"});

  RawPolicy policy("pol", {"SELECT"}, {"asset"}, {"tag"}, {"g"}, {"u"}, true, false);
  EXPECT_EQ(policy.name, "pol");
  EXPECT_EQ(policy.privileges, (std::set<std::string>{"SELECT"}));
  EXPECT_EQ(policy.governs_assets, CualTextSet{"asset"});
  EXPECT_EQ(policy.governs_tags, NameSet{"tag"});
  EXPECT_EQ(policy.granted_to_groups, NameSet{"g"});
  EXPECT_EQ(policy.granted_to_users, NameSet{"u"});
  EXPECT_TRUE(policy.pass_through_hierarchy);
  EXPECT_FALSE(policy.pass_through_lineage);
}

TEST(ConnectorData, DefaultPolicyGranteesOfOneNameDifferByKind) {
  auto as_user = RawDefaultPolicyGrantee::user("ANALYST");
  auto as_group = RawDefaultPolicyGrantee::group("ANALYST");
  EXPECT_NE(as_user, as_group);
  EXPECT_EQ(static_cast<int>(RawDefaultPolicyGrantee::Kind::Group), 0);
  EXPECT_EQ(static_cast<int>(RawDefaultPolicyGrantee::Kind::User), 1);

  RawDefaultPolicy a;
  a.root_asset = Cual("snowflake://acct/DB?type=DATABASE");
  a.matching_path = "/*";
  a.target_type = AssetType{"SCHEMA"};
  a.grantee = as_user;
  RawDefaultPolicy b = a;
  b.grantee = as_group;
  EXPECT_NE(a, b);
}

TEST(ConnectorData, EffectivePermissionsAreKeyedByLocalUserAndLocator) {
  ConnectorData data;
  Cual table("snowflake://acct/DB/S/T?type=TABLE");
  data.effective_permissions["alice"][table].insert(
      EffectivePermission("SELECT", PermissionMode::allow(), {"role R"}));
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

  EXPECT_THAT(connector.plan_changes(diffs),
              ElementsAre("group analysts", "user alice",
                          "default policy snowflake://acct/DB?type=DATABASE",
                          "policy snowflake://acct/DB?type=DATABASE"));
  EXPECT_EQ(connector.apply_changes(diffs), (ApplyResult{.summary = "applied 4 changes"}));
  EXPECT_THAT(fake.planned, ElementsAre(diffs));
  EXPECT_THAT(fake.applied, ElementsAre(diffs));

  fake.apply_error = "unable to connect";
  EXPECT_THROW(connector.apply_changes(diffs), Error);
  EXPECT_EQ(fake.applied.size(), 2u);
}

}  // namespace
}  // namespace corbel::core::connectors
