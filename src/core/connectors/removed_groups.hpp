#pragma once
// The changes of a plan once the groups it removes are taken into account. Removing a group on a
// platform takes the group's memberships and grants with it, and a later request that still names
// the group would be refused because the group no longer exists. So every membership in a removed
// group, every change of a removed group's member-of set and every policy or default-policy change
// whose grantee is a removed group is left out; the removal itself stays.
//
//   LocalConnectorDiffs sent = without_removed_group_mentions(diffs);

#include "core/connectors/local_connector_diffs.hpp"

namespace corbel::core::connectors {

// The names of the groups that `diffs` removes.
NameSet removed_groups(const LocalConnectorDiffs& diffs);

// `diffs` without the changes that name a removed group (see above). A user, policy or
// default-policy diff left with nothing to change is dropped; the other diffs keep their order.
LocalConnectorDiffs without_removed_group_mentions(LocalConnectorDiffs diffs);

}  // namespace corbel::core::connectors
