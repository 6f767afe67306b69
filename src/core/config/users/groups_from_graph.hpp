#pragma once
// The groups file as the access graph gives it: every group node of the graph becomes one
// connector-specific entry ("<connector>::<name>") listing the groups it is a direct member of.
// The same reading of the graph is the graph side of the group diffs.

#include <map>

#include "core/config/users/groups_config.hpp"
#include "core/graph/access_graph.hpp"
#include "core/translate/global_diff_types.hpp"

namespace corbel::core::config::users {

// Every group node of the graph -> the group nodes it is a direct member of (empty for a group
// without MemberOf edges to groups). Ordered, so that whatever is built from it comes out in the
// same order on every run.
using GraphMemberOf = std::map<model::NodeName, translate::GroupNameSet>;

// Reads the direct memberships of every group node. Reads only.
GraphMemberOf get_group_config_from_graph(const graph::AccessGraph& graph);

// One entry per group node: its display text as name, no description, no identifiers, and the
// display texts of the groups it is directly a member of. Nothing is written;
// write_group_config_file writes the result.
GroupConfig bootstrap_group_config(const graph::AccessGraph& graph);

}  // namespace corbel::core::config::users
