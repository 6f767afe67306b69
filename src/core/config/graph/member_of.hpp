#pragma once
// Direct group memberships read from the access graph, shared by the membership diffs and by the
// users and groups files written from the graph.

#include <unordered_set>

#include "core/graph/access_graph.hpp"
#include "core/project/corbel.hpp"

namespace corbel::core::config {

// The group nodes that the node at `node` is a direct member of: the targets of its own outgoing
// MemberOf edges that are group nodes, each once; membership is not followed further. An index
// that holds no node gives an empty set. Errors: "unable to find an existing access graph; try
// running `corbel fetch`" when the project has no graph.
std::unordered_set<access_graph::GroupIndex> get_member_of_indices(access_graph::NodeIndex node,
                                                                   const project::Corbel& corbel);

}  // namespace corbel::core::config
