/*
 * Works out which group nodes must be added, changed or removed so that the graph agrees with the
 * groups file. The file side is flattened into one map from node to member-of set, the graph side
 * comes from get_group_config_from_graph, and each match is taken out of the graph map, so what
 * remains there at the end is the removals. A final sort makes the order independent of which loop
 * found a change.
 */
#include "core/config/users/group_diff.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

#include "core/config/users/group_nodes.hpp"
#include "core/config/users/groups_from_graph.hpp"
#include "core/config/users/set_minus.hpp"

namespace corbel::core::config::users {

namespace {

using translate::GroupNameSet;

// Configured group node -> the member-of set the groups file gives it.
std::map<NodeName, GroupNameSet> configured_member_of(const GroupConfig& config,
                                                      const NodesPerGroup& nodes,
                                                      const GroupConnectors& connectors) {
  std::map<NodeName, GroupNameSet> out;
  for (const GroupYaml& entry : config) {
    // `at` throws for a name that `nodes` lacks, so `nodes` must have been built from this same
    // `config`.
    for (const auto& [connector, node] : nodes.at(entry.name)) {
      auto writing = connectors.find(connector);
      if (writing == connectors.end()) continue;
      GroupNameSet parents;
      if (writing->second) {
        for (const std::string& parent : entry.member_of) {
          auto parent_nodes = nodes.find(parent);
          if (parent_nodes == nodes.end()) continue;
          auto on_connector = parent_nodes->second.find(connector);
          // A listed group without a node on this connector adds nothing here: a generic group
          // that is a member of `pg::admins` gets that parent on `pg` alone.
          if (on_connector != parent_nodes->second.end()) parents.insert(on_connector->second);
        }
      }
      out.insert_or_assign(node, std::move(parents));
    }
  }
  return out;
}

const std::string& origin_of(const NodeName& group) {
  // The pointer is not tested, so callers must pass the name of a group node.
  return group.get_if<model::GroupName>()->origin;
}

}  // namespace

std::vector<GroupDiff> get_group_diffs(const GroupConfig& config, const graph::AccessGraph& graph,
                                       const NodesPerGroup& nodes,
                                       const GroupConnectors& connectors) {
  GraphMemberOf held = get_group_config_from_graph(graph);
  const std::map<NodeName, GroupNameSet> configured =
      configured_member_of(config, nodes, connectors);

  std::vector<GroupDiff> diffs;
  for (const auto& [node, parents] : configured) {
    auto in_graph = held.find(node);
    if (in_graph == held.end()) {
      diffs.push_back({.group = node,
                       .connector = origin_of(node),
                       .details = GroupDiffDetails::Add{.member_of = parents}});
      continue;
    }
    if (in_graph->second != parents) {
      // With {a, b} in the file and {b, c} in the graph, `added` is {a} and `removed` is {c}.
      diffs.push_back(
          {.group = node,
           .connector = origin_of(node),
           .details = GroupDiffDetails::Modify{.added = set_minus(parents, in_graph->second),
                                               .removed = set_minus(in_graph->second, parents)}});
    }
    // Must come after both comparisons, which read the set through this iterator; a node left in
    // `held` would also be reported as `Remove`.
    held.erase(in_graph);
  }
  for (const auto& [node, parents] : held) {
    diffs.push_back(
        {.group = node, .connector = origin_of(node), .details = GroupDiffDetails::Remove{}});
  }
  std::stable_sort(diffs.begin(), diffs.end(), [](const GroupDiff& a, const GroupDiff& b) {
    return model::display_text_order(a.group, b.group);
  });
  return diffs;
}

}  // namespace corbel::core::config::users
