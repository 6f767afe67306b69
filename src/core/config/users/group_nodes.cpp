/*
 * Turns the connectors' capabilities and the groups file into the lookup from configured name to
 * group nodes. group_connectors runs first, since its keys decide on which connectors a generic
 * group gets a node.
 */
#include "core/config/users/group_nodes.hpp"

namespace corbel::core::config::users {

GroupConnectors group_connectors(const CapabilitiesByConnector& capabilities) {
  GroupConnectors out;
  for (const auto& [connector, own] : capabilities) {
    switch (own.group_writing()) {
      case connectors::GroupWriting::None:
        break;
      case connectors::GroupWriting::Flat:
        out.emplace(connector, false);
        break;
      case connectors::GroupWriting::Nested:
        out.emplace(connector, true);
        break;
    }
  }
  return out;
}

NodesPerGroup nodes_per_group(const GroupConfig& config, const GroupConnectors& connectors) {
  NodesPerGroup out;
  for (const GroupYaml& entry : config) {
    std::map<ConnectorNamespace, NodeName> nodes;
    auto [prefix, local_name] = split_group_name_prefix(entry.name);
    if (prefix) {
      // The prefix is not looked up in `connectors`, so callers must themselves skip nodes on
      // connectors that write no groups.
      nodes.emplace(*prefix, NodeName::group(std::move(local_name), *prefix));
    } else {
      for (const auto& [connector, nested] : connectors) {
        // A group `engineers` with the identifier `eng` for `pg` becomes `eng` on `pg` and
        // `engineers` on every other connector in `connectors`.
        auto identifier = entry.identifiers.find(connector);
        nodes.emplace(
            connector,
            NodeName::group(identifier != entry.identifiers.end() ? identifier->second : entry.name,
                            connector));
      }
    }
    out.insert_or_assign(entry.name, std::move(nodes));
  }
  return out;
}

}  // namespace corbel::core::config::users
