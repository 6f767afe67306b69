#pragma once
// The group nodes that the groups file's groups stand for, shared by the group and membership
// diffs: a connector-specific group ("<connector>::<name>") is one node on its connector; a
// generic group is one node on every connector that can write groups, named by its
// `identifiers` entry for that connector, else by its own name.

#include <map>
#include <string>

#include "core/config/users/groups_config.hpp"
#include "core/connectors/connector_capabilities.hpp"
#include "core/graph/access_graph.hpp"

namespace corbel::core::config::users {

using model::ConnectorNamespace;
using model::NodeName;

// Each connector of the project -> its capabilities, as the connectors gave them.
using CapabilitiesByConnector = std::map<ConnectorNamespace, connectors::ConnectorCapabilities>;

// Every connector of the project that can write groups -> whether its groups may themselves be
// members of groups. Connectors that write no groups are absent.
using GroupConnectors = std::map<ConnectorNamespace, bool>;

GroupConnectors group_connectors(const CapabilitiesByConnector& capabilities);

// Configured group name -> (connector -> group node).
using NodesPerGroup = std::map<std::string, std::map<ConnectorNamespace, NodeName>>;

// The nodes of every entry, keyed by its name. A prefixed name gives its one node whatever its
// prefix names; of two entries with one name, the later in the groups file's order decides.
NodesPerGroup nodes_per_group(const GroupConfig& config, const GroupConnectors& connectors);

}  // namespace corbel::core::config::users
