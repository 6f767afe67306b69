#pragma once
// The project's diffs cut into one share per connector, for plan and apply: a group change goes
// to the group's connector, a policy change to the asset's, a default-policy change to the root
// asset's, and a user's membership change to the connector of each group joined or left. User
// identity changes reach no connector.

#include <map>

#include "core/translate/global_diff_types.hpp"

namespace corbel::core::config::users {

using translate::ConnectorNamespace;
using translate::GlobalDiffs;
using translate::NodeName;
using translate::UserDiff;

// One share per connector that at least one change belongs to; in each share's lists the pieces
// keep the order of the input lists. Never fails.
std::map<ConnectorNamespace, GlobalDiffs> split_diffs_by_connector(const GlobalDiffs& diffs);

// The user's group changes per connector of the groups, without the identity change; nothing
// for a diff without group changes. A group set holding a name that is no group name is a
// broken invariant ("must be a list of groups").
std::map<ConnectorNamespace, UserDiff> split_user_diff_by_connector(const UserDiff& diff);

// The whole diff under its connector.
std::map<ConnectorNamespace, translate::GroupDiff> split_group_diff_by_connector(
    const translate::GroupDiff& diff);

}  // namespace corbel::core::config::users
