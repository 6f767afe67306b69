#include "core/graph/queries/member_of.hpp"

#include "core/graph/queries/reachability.hpp"

namespace corbel::core::graph::queries {

using namespace corbel::core::model;

std::unordered_set<GroupIndex> member_of_indices(const AccessGraph& graph, NodeIndex node) {
  if (!graph.graph().contains_node(node)) return {};
  const auto groups = matching_descendants<GroupIndex>(
      graph, node, edges_of({EdgeType::MemberOf}), [](const CorbelNode&) { return false; }, 1, 1);
  return {groups.begin(), groups.end()};
}

}  // namespace corbel::core::graph::queries
