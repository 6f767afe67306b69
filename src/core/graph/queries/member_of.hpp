#pragma once
// Direct group memberships read from the access graph, shared by the membership diffs and by the
// users and groups files written from the graph.

#include <unordered_set>

#include "core/graph/access_graph.hpp"

namespace corbel::core::graph::queries {

// The group nodes that the node at `node` is a direct member of: the targets of its own outgoing
// MemberOf edges that are group nodes, each once; membership is not followed further. An index
// that holds no node gives an empty set.
std::unordered_set<model::GroupIndex> member_of_indices(const AccessGraph& graph,
                                                        model::NodeIndex node);

}  // namespace corbel::core::graph::queries
