/*
 * Checks the map from grantees to the roles granted to them, and the walk along it. role_grants_of
 * returns direct grants only, while inherited_roles and user_roles go on from role to role until
 * nothing new is found. Grants are given as role, grantee kind, grantee name, so {"B", "ROLE",
 * "A"} means that whoever holds A also gets B.
 */
#include "snowflake/model/role_grant_map.hpp"

#include <gtest/gtest.h>

#include "snowflake/model/model_test_support.hpp"

namespace corbel::snowflake::model {
namespace {

using fixtures::captured_log;
using fixtures::make_settings;

RoleGrantMap map_of(const std::vector<RoleGrant>& grants) {
  FetchedRows fetched(make_settings());
  fetched.role_grants = grants;
  return build_role_grant_map(fetched);
}

TEST(RoleGrantMap, KeysUsersAndRolesApartAndCollapsesRepeats) {
  const auto map = map_of({{"R1", "ROLE", "R2"},
                           {"R1", "USER", "U"},
                           {"R3", "USER", "U"},
                           {"R1", "USER", "U"},
                           {"R9", "ROLE", "U"}});
  EXPECT_EQ(role_grants_of(map, RoleGrantee::role("R2")), (std::set<std::string>{"R1"}));
  EXPECT_EQ(role_grants_of(map, RoleGrantee::user("U")), (std::set<std::string>{"R1", "R3"}));
  // A role named like the user is another key.
  EXPECT_EQ(role_grants_of(map, RoleGrantee::role("U")), (std::set<std::string>{"R9"}));
  // R1 is granted to others but receives nothing, so it has no entry; the lookup gives an empty
  // set and not an error.
  EXPECT_TRUE(role_grants_of(map, RoleGrantee::role("R1")).empty());
  EXPECT_TRUE(role_grants_of(map, RoleGrantee::user("NOBODY")).empty());
}

TEST(RoleGrantMap, SkipsOtherGranteeKindsWithDebugLine) {
  RoleGrantMap map;
  const auto log = captured_log([&] {
    // Grantee kinds are matched with their letter case, so lower-case role and user are skipped
    // just like APPLICATION.
    map = map_of({{"R1", "role", "R2"}, {"R1", "user", "U"}, {"R1", "APPLICATION", "A"}});
  });
  EXPECT_TRUE(map.empty());
  EXPECT_NE(log.find("skipping unexpected role type: role"), std::string::npos) << log;
  EXPECT_NE(log.find("skipping unexpected role type: APPLICATION"), std::string::npos) << log;
}

TEST(RoleHierarchy, UserRolesFollowNestingToAnyDepth) {
  const auto map = map_of({{"A", "USER", "U"},
                           {"B", "ROLE", "A"},
                           {"C", "ROLE", "B"},
                           {"D", "ROLE", "C"},
                           {"E", "ROLE", "D"},
                           {"X", "ROLE", "Y"}});
  EXPECT_EQ(user_roles(map, fixtures::user("U")), (RoleSet{"A", "B", "C", "D", "E"}));
  // The starting role is not part of its own result, whereas user_roles above does include the
  // directly granted A.
  EXPECT_EQ(inherited_roles(map, "B"), (RoleSet{"C", "D", "E"}));
  EXPECT_TRUE(inherited_roles(map, "E").empty());
  EXPECT_TRUE(user_roles(map, fixtures::user("NOBODY")).empty());
}

TEST(RoleHierarchy, CyclesEndTheWalk) {
  // A -> B -> C -> A, and a role granted to itself.
  const auto map = map_of({{"A", "USER", "U"},
                           {"B", "ROLE", "A"},
                           {"C", "ROLE", "B"},
                           {"A", "ROLE", "C"},
                           {"D", "ROLE", "C"},
                           {"S", "ROLE", "S"}});
  EXPECT_EQ(user_roles(map, fixtures::user("U")), (RoleSet{"A", "B", "C", "D"}));
  // The cycle leads back to A through C, yet A is still left out of its own inherited roles.
  EXPECT_EQ(inherited_roles(map, "A"), (RoleSet{"B", "C", "D"}));
  EXPECT_TRUE(inherited_roles(map, "S").empty());
}

TEST(RoleHierarchy, LongChainDoesNotUseTheCallStack) {
  std::vector<RoleGrant> grants = {{"R0", "USER", "U"}};
  constexpr int kDepth = 100'000;
  // Grants each role to the one before it, forming a single chain from R0 to R99999. A recursive
  // walk would need one stack frame per role.
  for (int i = 1; i < kDepth; ++i) {
    grants.push_back({"R" + std::to_string(i), "ROLE", "R" + std::to_string(i - 1)});
  }
  const auto map = map_of(grants);
  // Counts the directly granted R0 and the 99,999 roles inherited through it.
  EXPECT_EQ(user_roles(map, fixtures::user("U")).size(), static_cast<std::size_t>(kDepth));
}

}  // namespace
}  // namespace corbel::snowflake::model
