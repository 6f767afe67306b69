#pragma once
// User changes: the identity and membership changes of each user joined into one record.

#include <set>
#include <vector>

#include "core/config/users/identity_diff.hpp"
#include "core/config/users/membership_diff.hpp"
#include "core/translate/global_diff_types.hpp"

namespace corbel::core::config::users {

using translate::UserDiff;
using translate::UserGroupsDiff;

// One diff per user that has an identity change, a membership change or both, sorted by user
// name (bytes). Never fails.
std::vector<UserDiff> combine_user_diffs(const UserIdentityDiffs& identities,
                                         const std::set<UserMembershipDiff>& memberships);

}  // namespace corbel::core::config::users
