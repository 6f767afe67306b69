/*
 * Checks that identity diffs and membership diffs, computed separately, are merged into one
 * ordered list with a single entry per user. A user found in just one input keeps the other half
 * as nullopt, which differs from a present but empty diff.
 */
#include "core/config/users/user_diff.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corbel::core::config::users {
namespace {

NodeName user(const std::string& name) { return NodeName::user(name); }
NodeName group_name(const std::string& name, const std::string& connector) {
  return NodeName::group(name, connector);
}

TEST(CombineUserDiffs, JoinsBothKindsPerUserOrderedByName) {
  // The inputs overlap in alice alone; carol has just an identity change and Bob just a membership
  // change, which covers the three ways a user can occur.
  const UserIdentityDiffs identities = {
      {user("alice"), UserIdentityDiff::Add{.identities = {{"sf", "ALICE"}}}},
      {user("carol"), UserIdentityDiff::Remove{.identities = {{"sf", "CAROL"}}}},
  };
  const std::set<UserMembershipDiff> memberships = {
      {.user = user("alice"), .added = {group_name("a", "sf")}, .removed = {}},
      {.user = user("Bob"), .added = {}, .removed = {group_name("b", "sf")}},
  };
  // Comparing vectors makes order count: Bob precedes alice because uppercase letters sort before
  // lowercase ones in byte order.
  EXPECT_EQ(combine_user_diffs(identities, memberships),
            (std::vector<UserDiff>{
                {.user = user("Bob"),
                 .groups = UserGroupsDiff{.added = {}, .removed = {group_name("b", "sf")}},
                 .identity = std::nullopt},
                {.user = user("alice"),
                 .groups = UserGroupsDiff{.added = {group_name("a", "sf")}, .removed = {}},
                 .identity = UserIdentityDiff::Add{.identities = {{"sf", "ALICE"}}}},
                {.user = user("carol"),
                 .groups = std::nullopt,
                 .identity = UserIdentityDiff::Remove{.identities = {{"sf", "CAROL"}}}},
            }));
  EXPECT_TRUE(combine_user_diffs({}, {}).empty());
}

}  // namespace
}  // namespace corbel::core::config::users
