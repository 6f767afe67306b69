/*
 * Answers which groups a node directly belongs to with a one-step search along MemberOf edges in
 * the project's access graph.
 */
#include "core/config/graph/member_of.hpp"

namespace corbel::core::config {

std::unordered_set<access_graph::GroupIndex> get_member_of_indices(access_graph::NodeIndex node,
                                                                   const project::Corbel& corbel) {
  const access_graph::AccessGraph& graph = corbel.try_access_graph();
  if (!graph.graph().contains_node(node)) return {};
  const auto groups = graph.get_matching_descendants<access_graph::GroupIndex>(
      node, access_graph::edges_of({access_graph::EdgeType::MemberOf}),
      [](const access_graph::CorbelNode&) { return false; }, 1, 1);
  // Building the set folds repeats, so a group found twice is returned once.
  return {groups.begin(), groups.end()};
}

}  // namespace corbel::core::config
