#include "core/config/users/group_diff.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

#include "common/console.hpp"
#include "core/config/users/group_nodes.hpp"
#include "core/config/users/groups_from_graph.hpp"
#include "core/config/users/set_minus.hpp"

namespace corbel::core::config::users {

namespace {

using translate::GroupNameSet;

// Configured group node -> the member-of set the groups file gives it.
std::map<NodeName, GroupNameSet> configured_member_of(const GroupConfig& config,
                                                      const GroupConnectors& connectors) {
  const NodesPerGroup nodes = nodes_per_group(config, connectors);
  std::map<NodeName, GroupNameSet> out;
  for (const GroupYaml& entry : config) {
    for (const auto& [connector, node] : nodes.at(entry.name)) {
      auto writing = connectors.find(connector);
      if (writing == connectors.end()) continue;
      GroupNameSet parents;
      if (writing->second) {
        for (const std::string& parent : entry.member_of) {
          auto parent_nodes = nodes.find(parent);
          if (parent_nodes == nodes.end()) continue;
          auto on_connector = parent_nodes->second.find(connector);
          if (on_connector != parent_nodes->second.end()) parents.insert(on_connector->second);
        }
      }
      out.insert_or_assign(node, std::move(parents));
    }
  }
  return out;
}

const std::string& origin_of(const NodeName& group) {
  return group.get_if<access_graph::GroupName>()->origin;
}

void append_members(std::string& text, const GroupNameSet& members, std::string_view sign,
                    std::string (*colour)(std::string_view)) {
  for (const NodeName& member : members) {
    text += colour("    " + std::string(sign) + " " + member.display() + "\n");
  }
}

}  // namespace

std::vector<GroupDiff> get_group_diffs(const GroupConfig& config, const project::Corbel& corbel) {
  GraphMemberOf graph = get_group_config_from_graph(corbel);
  const std::map<NodeName, GroupNameSet> configured =
      configured_member_of(config, group_connectors(corbel));

  std::vector<GroupDiff> diffs;
  for (const auto& [node, parents] : configured) {
    auto in_graph = graph.find(node);
    if (in_graph == graph.end()) {
      diffs.push_back({.group = node,
                       .connector = origin_of(node),
                       .details = GroupDiffDetails::Add{.member_of = parents}});
      continue;
    }
    if (in_graph->second != parents) {
      diffs.push_back(
          {.group = node,
           .connector = origin_of(node),
           .details = GroupDiffDetails::Modify{.added = set_minus(parents, in_graph->second),
                                               .removed = set_minus(in_graph->second, parents)}});
    }
    graph.erase(in_graph);
  }
  for (const auto& [node, parents] : graph) {
    diffs.push_back(
        {.group = node, .connector = origin_of(node), .details = GroupDiffDetails::Remove{}});
  }
  std::stable_sort(diffs.begin(), diffs.end(), [](const GroupDiff& a, const GroupDiff& b) {
    return access_graph::display_text_order(a.group, b.group);
  });
  return diffs;
}

std::string format_group_diff(const GroupDiff& diff) {
  const std::string group = diff.group.display();
  std::string text;
  std::visit(
      [&](const auto& change) {
        using T = std::decay_t<decltype(change)>;
        if constexpr (std::is_same_v<T, GroupDiffDetails::Add>) {
          text += console::green("+ group: " + group + "\n");
          if (!change.member_of.empty()) {
            text += "  member of:\n";
            append_members(text, change.member_of, "+", console::green);
          }
        } else if constexpr (std::is_same_v<T, GroupDiffDetails::Remove>) {
          text += console::red("- group: " + group + "\n");
        } else {
          text += console::yellow("~ group: ") + console::yellow(group) + "\n";
          if (!change.added.empty() || !change.removed.empty()) {
            text += "  member of:\n";
            append_members(text, change.added, "+", console::green);
            append_members(text, change.removed, "-", console::red);
          }
        }
      },
      diff.details.value);
  return text;
}

}  // namespace corbel::core::config::users
