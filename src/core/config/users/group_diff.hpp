#pragma once
// Group changes: every configured group expanded into the group nodes it stands for, each node's
// member-of set compared with the graph's MemberOf edges.

#include <string>
#include <vector>

#include "core/config/users/group_nodes.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/graph/access_graph.hpp"
#include "core/translate/global_diff_types.hpp"

namespace corbel::core::config::users {

using model::ConnectorNamespace;
using model::NodeName;
using translate::GroupDiff;
using translate::GroupDiffDetails;

// The differences between the validated groups file and the graph's group nodes, sorted by the
// group node's display text (bytes, stable): `Add` for a node that only the file yields, `Remove`
// for a graph group that no configured group yields, `Modify` where the member-of sets differ.
// A node's configured member-of set holds, on a connector that nests groups, the node each
// listed group has on the same connector, and is empty on a connector that does not nest them.
// A group whose prefix names a connector that writes no groups is left out: no connector could
// carry out a change to it. `nodes` and `connectors` are those of `config` and the project's
// connectors (nodes_per_group, group_connectors). Reads only.
std::vector<GroupDiff> get_group_diffs(const GroupConfig& config, const graph::AccessGraph& graph,
                                       const NodesPerGroup& nodes,
                                       const GroupConnectors& connectors);

}  // namespace corbel::core::config::users
