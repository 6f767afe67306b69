/*
 * Compares two sets of group nodes for each configured user: those the user and groups files lead
 * to, and those the graph holds now. The graph side is read once into a map; the configured side
 * expands every pair of connector and group that a user names into nodes. The union of those nodes
 * is what the user should hold, and subtracting the sets in both directions gives the additions
 * and removals. The loop runs over the user files, so a user found only in the graph gets no diff.
 */
#include "core/config/users/membership_diff.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/config/users/set_minus.hpp"
#include "core/graph/queries/member_of.hpp"

namespace corbel::core::config::users {

namespace {

// Depth-first walk towards the parents that adds to `out`. If a is a member of b and b of c, a
// connector that cannot nest gets the nodes of a, b and c, and one that can gets only a's.
// `visited` is shared by the whole walk, so a group reached by two routes is expanded once.
void resolve_into(const std::string& group, const ConnectorNamespace& connector, bool nested,
                  const NodesPerGroup& nodes, const ParentsPerGroup& parents,
                  std::set<std::string>& visited, GroupNameSet& out) {
  if (!visited.insert(group).second) return;
  auto group_nodes = nodes.find(group);
  if (group_nodes == nodes.end()) return;
  auto node = group_nodes->second.find(connector);
  // A group without a node here ends its branch: its parents are not followed from it.
  if (node == group_nodes->second.end()) return;
  out.insert(node->second);
  if (nested) return;
  auto group_parents = parents.find(group);
  if (group_parents == parents.end()) return;
  for (const std::string& parent : group_parents->second) {
    resolve_into(parent, connector, nested, nodes, parents, visited, out);
  }
}

// A user in no group still gets an entry, with an empty set.
std::unordered_map<NodeName, GroupNameSet> actual_memberships(const graph::AccessGraph& graph) {
  std::unordered_map<NodeName, GroupNameSet> out;
  out.reserve(graph.store().nodes.users.size());
  for (const auto& [name, index] : graph.store().nodes.users) {
    GroupNameSet groups;
    for (model::GroupIndex group : graph::queries::member_of_indices(graph, index)) {
      groups.insert(graph.graph()[group.index].name());
    }
    out.emplace(name, std::move(groups));
  }
  return out;
}

}  // namespace

GroupNameSet resolve_group_nodes(const std::string& group, const ConnectorNamespace& connector,
                                 const NodesPerGroup& nodes, const ParentsPerGroup& parents,
                                 const GroupConnectors& connectors) {
  auto writing = connectors.find(connector);
  // A connector missing from the map counts as unable to nest, so parents are expanded for it.
  const bool nested = writing != connectors.end() && writing->second;
  std::set<std::string> visited;
  GroupNameSet out;
  resolve_into(group, connector, nested, nodes, parents, visited, out);
  return out;
}

std::set<UserMembershipDiff> get_membership_diffs(const graph::AccessGraph& graph,
                                                  const UserConfig& users,
                                                  const GroupConfig& groups,
                                                  const NodesPerGroup& nodes,
                                                  const GroupConnectors& connectors) {
  const auto actual = actual_memberships(graph);
  ParentsPerGroup parents;
  for (const GroupYaml& entry : groups) {
    parents.insert_or_assign(entry.name,
                             std::set<std::string>(entry.member_of.begin(), entry.member_of.end()));
  }

  // Many users name the same groups: each group is resolved once per connector.
  std::map<std::pair<ConnectorNamespace, std::string>, GroupNameSet> resolved;
  const auto group_nodes = [&](const ConnectorNamespace& connector,
                               const std::string& group) -> const GroupNameSet& {
    // The returned reference outlives later calls because inserting into a std::map never moves
    // its existing elements.
    auto [it, inserted] = resolved.try_emplace({connector, group});
    if (inserted) it->second = resolve_group_nodes(group, connector, nodes, parents, connectors);
    return it->second;
  };

  std::set<UserMembershipDiff> diffs;
  for (const auto& [path, user] : users) {
    const NodeName name = NodeName::user(user.name);
    GroupNameSet expected;
    // Only the connector matters here, not the local name. A user without identifiers expects
    // nothing, so every membership the graph has for it ends up in `removed`.
    for (const auto& [connector, local] : user.identifiers) {
      for (const std::string& group : user.member_of) {
        const GroupNameSet& held = group_nodes(connector, group);
        expected.insert(held.begin(), held.end());
      }
    }
    // Static so that `in_graph` can refer to an empty set without copying either alternative.
    static const GroupNameSet kNone;
    auto found = actual.find(name);
    const GroupNameSet& in_graph = found == actual.end() ? kNone : found->second;
    UserMembershipDiff diff{.user = name,
                            .added = set_minus(expected, in_graph),
                            .removed = set_minus(in_graph, expected)};
    if (!diff.added.empty() || !diff.removed.empty()) diffs.insert(std::move(diff));
  }
  return diffs;
}

}  // namespace corbel::core::config::users
