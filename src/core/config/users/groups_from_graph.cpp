#include "core/config/users/groups_from_graph.hpp"

#include <utility>

#include "common/panic.hpp"
#include "core/config/graph/member_of.hpp"

namespace corbel::core::config::users {

GraphMemberOf get_group_config_from_graph(const project::Corbel& corbel) {
  const access_graph::AccessGraph& graph = corbel.try_access_graph();
  GraphMemberOf out;
  for (const auto& [name, index] : graph.store().nodes.groups) {
    translate::GroupNameSet parents;
    collect_node_names(get_member_of_indices(index, corbel), corbel, parents);
    out.emplace(name, std::move(parents));
  }
  return out;
}

void collect_node_names(const std::unordered_set<access_graph::GroupIndex>& indices,
                        const project::Corbel& corbel, translate::GroupNameSet& out) {
  const access_graph::AccessGraph& graph = corbel.try_access_graph();
  for (access_graph::GroupIndex index : indices) {
    const access_graph::CorbelNode* node = graph.graph().node_weight(index.index);
    if (node == nullptr) panic("a member-of index names no node of the graph");
    out.insert(node->name());
  }
}

GroupConfig bootstrap_group_config(const project::Corbel& corbel) {
  GroupConfig config;
  for (const auto& [group, parents] : get_group_config_from_graph(corbel)) {
    GroupYaml entry{.name = group.display(), .description = {}, .identifiers = {}, .member_of = {}};
    for (const access_graph::NodeName& parent : parents) entry.member_of.insert(parent.display());
    config.insert(std::move(entry));
  }
  return config;
}

}  // namespace corbel::core::config::users
