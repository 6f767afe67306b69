#include "core/config/users/groups_from_graph.hpp"

#include <unordered_set>

#include "common/panic.hpp"
#include "core/graph/queries/member_of.hpp"

namespace corbel::core::config::users {

namespace {

// The names of the group nodes at `indices`. The indices come from the graph itself, so each
// names a live node; anything else is a broken invariant.
translate::GroupNameSet node_names(const std::unordered_set<model::GroupIndex>& indices,
                                   const graph::AccessGraph& graph) {
  translate::GroupNameSet out;
  for (model::GroupIndex index : indices) {
    const model::CorbelNode* node = graph.graph().node_weight(index.index);
    if (node == nullptr) panic("a member-of index names no node of the graph");
    out.insert(node->name());
  }
  return out;
}

}  // namespace

GraphMemberOf get_group_config_from_graph(const graph::AccessGraph& graph) {
  GraphMemberOf out;
  for (const auto& [name, index] : graph.store().nodes.groups) {
    out.emplace(name, node_names(graph::queries::member_of_indices(graph, index), graph));
  }
  return out;
}

GroupConfig bootstrap_group_config(const graph::AccessGraph& graph) {
  GroupConfig config;
  for (const auto& [group, parents] : get_group_config_from_graph(graph)) {
    GroupYaml entry{.name = group.display(), .description = {}, .identifiers = {}, .member_of = {}};
    for (const model::NodeName& parent : parents) entry.member_of.insert(parent.display());
    config.insert(std::move(entry));
  }
  return config;
}

}  // namespace corbel::core::config::users
