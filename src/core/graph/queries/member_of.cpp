#include "core/graph/queries/member_of.hpp"

namespace corbel::core::graph {

// The graph is made of the model's names, nodes and edges.
using namespace corbel::core::model;

std::unordered_set<GroupIndex> get_member_of_indices(NodeIndex node, const AccessGraph& graph) {
  if (!graph.graph().contains_node(node)) return {};
  const auto groups = graph.get_matching_descendants<GroupIndex>(
      node, edges_of({EdgeType::MemberOf}), [](const CorbelNode&) { return false; }, 1, 1);
  return {groups.begin(), groups.end()};
}

}  // namespace corbel::core::graph
