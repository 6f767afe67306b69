/*
 * Checks how diffs covering all connectors are divided into one share per connector. Small
 * builders make user, group, policy and default policy diffs, and each test compares the complete
 * resulting map, so an extra connector or a leftover field fails as surely as a missing one.
 * Groups and policies go to the connector they name. A user diff has no connector of its own and
 * is divided by the connectors of the groups in it.
 */
#include "core/config/users/connector_split.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/panic.hpp"
#include "core/model/namespaces.hpp"

namespace corbel::core::config::users {
namespace {

using translate::DefaultPolicyDiff;
using translate::GroupDiff;
using translate::GroupDiffDetails;
using translate::PolicyDiff;
using translate::UserGroupsDiff;
using translate::UserIdentityDiff;

NodeName user_node(const std::string& name) { return NodeName::user(name); }
NodeName group_node(const std::string& name, const std::string& connector) {
  return NodeName::group(name, connector);
}

// Identity is absent unless given. The expected shares below rely on that default to state that a
// connector's share carries no identity change.
UserDiff user_diff(const std::string& name, std::optional<UserGroupsDiff> groups,
                   std::optional<UserIdentityDiff> identity = std::nullopt) {
  return {.user = user_node(name), .groups = std::move(groups), .identity = std::move(identity)};
}
// Remove needs no further data, so these diffs differ only in name and connector.
GroupDiff group_diff(const std::string& name, const std::string& connector) {
  return {.group = group_node(name, connector),
          .connector = connector,
          .details = GroupDiffDetails::Remove{}};
}
// The connector goes into both the asset's name and the diff's own field, so the two agree in each
// diff built here.
PolicyDiff policy_diff(const std::string& table, const std::string& connector) {
  return {.asset = NodeName::asset(connector, model::AssetType{"TABLE"}, {table}),
          .users = {},
          .groups = {},
          .connector = connector};
}
DefaultPolicyDiff default_policy_diff(const std::string& root, const std::string& connector) {
  return {.root_node = NodeName::asset(connector, model::AssetType{"DATABASE"}, {root}),
          .users = {},
          .groups = {},
          .matching_path = "/*",
          .target_type = model::AssetType{"TABLE"},
          .connector = connector};
}

TEST(SplitUserDiff, MembershipChangesGoToTheConnectorOfEachGroup) {
  // Snowflake has a group on both sides and tableau only an added one, so the first share must
  // keep added and removed apart and the second must have an empty removed set. The identity
  // change is there to show that it is left out of both.
  const UserDiff diff =
      user_diff("ann",
                UserGroupsDiff{.added = {group_node("A", "snowflake"), group_node("B", "tableau")},
                               .removed = {group_node("C", "snowflake")}},
                UserIdentityDiff::Add{.identities = {{"snowflake", "ANN"}}});
  EXPECT_EQ(split_user_diff_by_connector(diff),
            (std::map<ConnectorNamespace, UserDiff>{
                {"snowflake",
                 user_diff("ann", UserGroupsDiff{.added = {group_node("A", "snowflake")},
                                                 .removed = {group_node("C", "snowflake")}})},
                {"tableau", user_diff("ann", UserGroupsDiff{.added = {group_node("B", "tableau")},
                                                            .removed = {}})},
            }));
}

TEST(SplitUserDiff, WithoutGroupChangesNothingReachesAConnector) {
  // An identity change alone names snowflake, yet yields no share.
  EXPECT_TRUE(split_user_diff_by_connector(
                  user_diff("ann", std::nullopt,
                            UserIdentityDiff::Remove{.identities = {{"snowflake", "ANN"}}}))
                  .empty());
  // A groups value that is present but empty gives the same result as none: an empty map, not an
  // entry with nothing in it.
  EXPECT_TRUE(split_user_diff_by_connector(user_diff("ann", UserGroupsDiff{})).empty());
}

TEST(SplitUserDiff, AGroupSetHoldingAnotherKindOfNameIsABrokenInvariant) {
  // Has to be alive during the call below, where the panic is expected to arrive as a RequestPanic
  // exception that the test can catch.
  RequestPanicScope scope;
  EXPECT_THROW(split_user_diff_by_connector(
                   user_diff("ann", UserGroupsDiff{.added = {user_node("x")}, .removed = {}})),
               RequestPanic);
}

TEST(SplitDiffs, EveryPieceGoesToItsConnectorInInputOrder) {
  GlobalDiffs diffs;
  // g2 stands before g1, with a tableau group between them. The snowflake share must keep g2
  // first, so neither sorting by name nor the gap may change the order.
  diffs.groups = {group_diff("g2", "snowflake"), group_diff("t", "tableau"),
                  group_diff("g1", "snowflake")};
  // Each user covers one case: ann is split over two connectors, bob has only an identity change
  // and reaches none, cy leads to a connector that no other diff mentions, and dee joins ann in
  // the snowflake share to show the order of users.
  diffs.users = {
      user_diff("ann",
                UserGroupsDiff{.added = {group_node("A", "snowflake"), group_node("B", "tableau")},
                               .removed = {}}),
      user_diff("bob", std::nullopt, UserIdentityDiff::Add{.identities = {{"dbt", "bob"}}}),
      user_diff("cy", UserGroupsDiff{.added = {}, .removed = {group_node("L", "looker")}}),
      user_diff("dee", UserGroupsDiff{.added = {group_node("A", "snowflake")}, .removed = {}}),
  };
  diffs.policies = {policy_diff("T2", "snowflake"), policy_diff("T1", "snowflake"),
                    policy_diff("W", "tableau")};
  diffs.default_policies = {default_policy_diff("DB", "snowflake")};

  const auto split = split_diffs_by_connector(diffs);

  EXPECT_EQ(
      split,
      (std::map<ConnectorNamespace, GlobalDiffs>{
          {"snowflake",
           GlobalDiffs{
               .groups = {group_diff("g2", "snowflake"), group_diff("g1", "snowflake")},
               .users = {user_diff("ann", UserGroupsDiff{.added = {group_node("A", "snowflake")},
                                                         .removed = {}}),
                         user_diff("dee", UserGroupsDiff{.added = {group_node("A", "snowflake")},
                                                         .removed = {}})},
               .default_policies = {default_policy_diff("DB", "snowflake")},
               .policies = {policy_diff("T2", "snowflake"), policy_diff("T1", "snowflake")}}},
          {"tableau", GlobalDiffs{.groups = {group_diff("t", "tableau")},
                                  .users = {user_diff(
                                      "ann", UserGroupsDiff{.added = {group_node("B", "tableau")},
                                                            .removed = {}})},
                                  .default_policies = {},
                                  .policies = {policy_diff("W", "tableau")}}},
          // Reached only through one user's membership change.
          {"looker", GlobalDiffs{.groups = {},
                                 .users = {user_diff(
                                     "cy", UserGroupsDiff{.added = {},
                                                          .removed = {group_node("L", "looker")}})},
                                 .default_policies = {},
                                 .policies = {}}},
      }));
  // The comparison above already excludes this key; the separate check names the reason. dbt
  // occurs only in bob's identity, which must not create a share.
  EXPECT_FALSE(split.contains("dbt"));
}

TEST(SplitDiffs, NoDiffsNoShares) { EXPECT_TRUE(split_diffs_by_connector(GlobalDiffs{}).empty()); }

TEST(SplitGroupDiff, TheWholeDiffUnderItsConnector) {
  // Uses Modify, which unlike Remove carries group sets, to show that the details come through
  // intact.
  const GroupDiff diff{
      .group = group_node("a", "sf"),
      .connector = "sf",
      .details = GroupDiffDetails::Modify{.added = {group_node("x", "sf")}, .removed = {}}};
  // A group diff belongs to one connector, so the map has exactly one entry and the diff in it
  // equals the input.
  EXPECT_EQ(split_group_diff_by_connector(diff),
            (std::map<ConnectorNamespace, GroupDiff>{{"sf", diff}}));
}

}  // namespace
}  // namespace corbel::core::config::users
