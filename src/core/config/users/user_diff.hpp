#pragma once
// User changes: the identity and membership changes of each user joined into one record, and its
// text.

#include <set>
#include <string>
#include <vector>

#include "core/config/users/identity_diff.hpp"
#include "core/config/users/membership_diff.hpp"
#include "core/translate/global_diff_records.hpp"

namespace corbel::core::config::users {

using translate::UserDiff;
using translate::UserGroupsDiff;

// One diff per user that has an identity change, a membership change or both, sorted by user
// name (bytes). Never fails.
std::vector<UserDiff> combine_user_diffs(const UserIdentityDiffs& identities,
                                         const std::set<UserMembershipDiff>& memberships);

// The diff's text, ending with a line break: the user line ("+ user: ", "- user: " or
// "~ user: "), its accounts under "  identity:" when it has an identity change, then its group
// changes under "  groups:" when it has a membership change.
std::string format_user_diff(const UserDiff& diff);

}  // namespace corbel::core::config::users
