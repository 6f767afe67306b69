#pragma once
// Membership changes: the group nodes each configured user must join and leave so that the
// connectors match the user files.

#include <compare>
#include <map>
#include <set>
#include <string>

#include "core/config/users/group_nodes.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/config/users/users_config.hpp"
#include "core/graph/access_graph.hpp"
#include "core/translate/global_diff_types.hpp"

namespace corbel::core::config::users {

using translate::GroupNameSet;

struct UserMembershipDiff {
  NodeName user;         // a User name
  GroupNameSet added;    // to become a direct member of: expected, not in the graph
  GroupNameSet removed;  // to stop being a direct member of: in the graph, not expected
  std::strong_ordering operator<=>(const UserMembershipDiff&) const = default;
  bool operator==(const UserMembershipDiff&) const = default;
};

// Configured group name -> the names under its `member of` in the groups file.
using ParentsPerGroup = std::map<std::string, std::set<std::string>>;

// The group nodes that membership of `group` means on `connector`: its node there, and, when the
// connector cannot nest groups, the nodes of every group it is a member of through the groups
// file, transitively. Each group is visited once, so a cycle of `member of` references ends.
// A group without a node on the connector gives nothing.
GroupNameSet resolve_group_nodes(const std::string& group, const ConnectorNamespace& connector,
                                 const NodesPerGroup& nodes, const ParentsPerGroup& parents,
                                 const GroupConnectors& connectors);

// For every configured user whose direct memberships in the graph differ from those the user
// files expect, one diff, ordered by user. A user is expected in groups only on connectors its
// file gives an identifier for; `nodes` and `connectors` are those of `groups` and the project's
// connectors (nodes_per_group, group_connectors). Reads only; a configured user the graph has no
// node for counts as a member of nothing.
std::set<UserMembershipDiff> get_membership_diffs(const graph::AccessGraph& graph,
                                                  const UserConfig& users,
                                                  const GroupConfig& groups,
                                                  const NodesPerGroup& nodes,
                                                  const GroupConnectors& connectors);

}  // namespace corbel::core::config::users
