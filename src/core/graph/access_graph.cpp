#include "core/graph/access_graph.hpp"

namespace corbel::core::graph {

// The graph is made of the model's names, nodes and edges.
using namespace corbel::core::model;

namespace {

template <class Index>
std::optional<Index> typed_lookup(const NodeIndexMap<NodeId>& map, const NodeId& id) {
  auto it = map.find(id);
  if (it == map.end()) return std::nullopt;
  return Index{it->second};
}

}  // namespace

EffectivePermissionRow<AssetIndex> AccessGraph::get_user_accessible_assets(UserIndex user) const {
  auto it = effective_permissions_.find(user);
  if (it == effective_permissions_.end()) return {};
  return it->second;
}

std::unordered_map<UserIndex, EffectivePermissionSet> AccessGraph::get_users_with_access_to_asset(
    AssetIndex asset) const {
  std::unordered_map<UserIndex, EffectivePermissionSet> out;
  for (const auto& [user, cell] : get_effective_permission_column(effective_permissions_, asset)) {
    out.emplace(user, cell.get());
  }
  return out;
}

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

std::optional<NodeIndex> AccessGraph::get_untyped_index_from_id(const NodeId& id) const {
  return graph_.get_untyped_index_from_id(id);
}
std::optional<AssetIndex> AccessGraph::get_asset_index_from_id(const NodeId& id) const {
  return typed_lookup<AssetIndex>(graph_.node_ids.assets, id);
}
std::optional<UserIndex> AccessGraph::get_user_index_from_id(const NodeId& id) const {
  return typed_lookup<UserIndex>(graph_.node_ids.users, id);
}
std::optional<TagIndex> AccessGraph::get_tag_index_from_id(const NodeId& id) const {
  return typed_lookup<TagIndex>(graph_.node_ids.tags, id);
}
std::optional<GroupIndex> AccessGraph::get_group_index_from_id(const NodeId& id) const {
  return typed_lookup<GroupIndex>(graph_.node_ids.groups, id);
}

std::string AccessGraph::visualize(const std::string& output_path) const {
  return graph_.visualize(output_path);
}

}  // namespace corbel::core::graph
