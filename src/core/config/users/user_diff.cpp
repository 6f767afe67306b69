/*
 * Joins both kinds of change through a map ordered by user: identity changes fill it first,
 * membership changes complete or add records, and its order becomes the order of the result.
 */
#include "core/config/users/user_diff.hpp"

#include <map>
#include <utility>

namespace corbel::core::config::users {

std::vector<UserDiff> combine_user_diffs(const UserIdentityDiffs& identities,
                                         const std::set<UserMembershipDiff>& memberships) {
  std::map<NodeName, UserDiff> by_user;
  for (const auto& [user, identity] : identities) {
    by_user.try_emplace(user, UserDiff{.user = user, .groups = std::nullopt, .identity = identity});
  }
  for (const UserMembershipDiff& membership : memberships) {
    // Leaves a record made from an identity change untouched, so setting its groups below keeps
    // that identity.
    auto [it, inserted] = by_user.try_emplace(
        membership.user,
        UserDiff{.user = membership.user, .groups = std::nullopt, .identity = std::nullopt});
    it->second.groups = UserGroupsDiff{.added = membership.added, .removed = membership.removed};
  }
  std::vector<UserDiff> out;
  out.reserve(by_user.size());
  for (auto& [user, diff] : by_user) out.push_back(std::move(diff));
  return out;
}

}  // namespace corbel::core::config::users
