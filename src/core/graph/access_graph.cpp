#include "core/graph/access_graph.hpp"

namespace corbel::core::graph {

using model::CorbelNode;
using model::NodeId;
using model::NodeIndex;

namespace {

template <class Index>
std::optional<Index> typed_lookup(const NodeIndexMap<NodeId>& map, const NodeId& id) {
  auto it = map.find(id);
  if (it == map.end()) return std::nullopt;
  return Index{it->second};
}

}  // namespace

std::vector<std::pair<NodeIndex, std::reference_wrapper<const CorbelNode>>>
AccessGraph::iter_nodes() const {
  std::vector<std::pair<NodeIndex, std::reference_wrapper<const CorbelNode>>> out;
  out.reserve(graph_.graph.node_count());
  graph_.graph.for_each_node(
      [&](NodeIndex i, const CorbelNode& n) { out.emplace_back(i, std::cref(n)); });
  return out;
}

std::vector<std::reference_wrapper<const CorbelNode>> AccessGraph::nodes_from_indices(
    const std::vector<NodeIndex>& indices) const {
  std::vector<std::reference_wrapper<const CorbelNode>> out;
  out.reserve(indices.size());
  for (NodeIndex i : indices) out.push_back(std::cref(graph_.graph[i]));
  return out;
}

std::optional<NodeIndex> AccessGraph::untyped_index_from_id(const NodeId& id) const {
  return graph_.untyped_index_from_id(id);
}
std::optional<model::AssetIndex> AccessGraph::asset_index_from_id(const NodeId& id) const {
  return typed_lookup<model::AssetIndex>(graph_.node_ids.assets, id);
}
std::optional<model::UserIndex> AccessGraph::user_index_from_id(const NodeId& id) const {
  return typed_lookup<model::UserIndex>(graph_.node_ids.users, id);
}
std::optional<model::TagIndex> AccessGraph::tag_index_from_id(const NodeId& id) const {
  return typed_lookup<model::TagIndex>(graph_.node_ids.tags, id);
}
std::optional<model::GroupIndex> AccessGraph::group_index_from_id(const NodeId& id) const {
  return typed_lookup<model::GroupIndex>(graph_.node_ids.groups, id);
}

}  // namespace corbel::core::graph
