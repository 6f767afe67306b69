#pragma once
// The processed records: all connectors' data with global names, ready for the graph build. Each
// record gives the node it stands for (`get_node`) and the typed edges it contributes
// (`get_edges`). Every relation becomes a pair of edges in opposite directions with inverse types;
// the only single edges are the Governs edges from a default policy to the assets it applies to.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/graph/edge.hpp"
#include "core/graph/matrix.hpp"
#include "core/graph/node.hpp"
#include "core/graph/node_name.hpp"
#include "core/project/corbel_config.hpp"

namespace corbel::core::access_graph {
class AccessGraph;
}

namespace corbel::core::connectors {

using access_graph::AssetType;
using access_graph::CorbelEdge;
using access_graph::CorbelNode;
using access_graph::EdgeSet;
using access_graph::Metadata;
using access_graph::NodeName;
using access_graph::UserIdentifier;
using project::ConnectorNamespace;

using NodeNameSet = std::set<NodeName>;

struct ProcessedUser {
  NodeName name;
  std::set<UserIdentifier> identifiers;
  Metadata metadata;
  NodeNameSet member_of;
  NodeNameSet granted_by;
  ConnectorNamespace connector;

  CorbelNode get_node() const;
  EdgeSet get_edges() const;
  bool operator==(const ProcessedUser&) const = default;
};

struct ProcessedGroup {
  NodeName name;
  Metadata metadata;
  NodeNameSet member_of;
  NodeNameSet includes_users;
  NodeNameSet includes_groups;
  NodeNameSet granted_by;
  ConnectorNamespace connector;

  CorbelNode get_node() const;
  EdgeSet get_edges() const;
  bool operator==(const ProcessedGroup&) const = default;
};

struct ProcessedAsset {
  NodeName name;
  AssetType asset_type;
  Metadata metadata;
  NodeNameSet governed_by;
  NodeNameSet child_of;
  NodeNameSet parent_of;
  NodeNameSet derived_from;
  NodeNameSet derived_to;
  NodeNameSet tagged_as;
  ConnectorNamespace connector;

  CorbelNode get_node() const;
  EdgeSet get_edges() const;
  bool operator==(const ProcessedAsset&) const = default;
};

// Relations added to an asset that another connector owns: edges only, no node of its own.
struct ProcessedAssetReference {
  NodeName name;
  Metadata metadata;
  NodeNameSet governed_by;
  NodeNameSet child_of;
  NodeNameSet parent_of;
  NodeNameSet derived_from;
  NodeNameSet derived_to;
  NodeNameSet tagged_as;

  EdgeSet get_edges() const;
  bool operator==(const ProcessedAssetReference&) const = default;
};

struct ProcessedTag {
  NodeName name;
  std::optional<std::string> value;
  std::optional<std::string> description;
  bool pass_through_hierarchy = false;
  bool pass_through_lineage = false;
  NodeNameSet applied_to;
  NodeNameSet removed_from;
  NodeNameSet governed_by;
  ConnectorNamespace connector;

  CorbelNode get_node() const;
  EdgeSet get_edges() const;
  bool operator==(const ProcessedTag&) const = default;
};

struct ProcessedPolicy {
  NodeName name;
  std::set<std::string> privileges;
  NodeNameSet governs_assets;
  NodeNameSet governs_tags;
  NodeNameSet granted_to_groups;
  NodeNameSet granted_to_users;
  bool pass_through_hierarchy = false;
  bool pass_through_lineage = false;
  ConnectorNamespace connector;

  CorbelNode get_node() const;
  EdgeSet get_edges() const;
  bool operator==(const ProcessedPolicy&) const = default;
};

struct ProcessedDefaultPolicy {
  NodeName name;       // the DefaultPolicy name of root_node, matching_path, target_type, grantee
  NodeName root_node;  // an asset
  NodeName grantee;    // a user or a group
  std::string matching_path;
  AssetType target_type;
  std::set<std::string> privileges;
  Metadata metadata;
  ConnectorNamespace connector;

  CorbelNode get_node() const;
  // The root and grantee edge pairs, and a single Governs edge to each asset the policy applies
  // to in `graph`, which must hold every other node and edge already. A failed target search is
  // logged at error level and leaves only the two pairs.
  EdgeSet get_edges(const access_graph::AccessGraph& graph) const;
  bool operator==(const ProcessedDefaultPolicy&) const = default;
};

// Global user -> global asset -> effective permissions, merged over all connectors.
using ProcessedEffectivePermissions = access_graph::EffectivePermissionMatrix<NodeName, NodeName>;

struct ProcessedConnectorData {
  ProcessedEffectivePermissions effective_permissions;
  std::vector<ProcessedGroup> groups;
  std::vector<ProcessedUser> users;
  std::vector<ProcessedAsset> assets;
  std::vector<ProcessedTag> tags;
  std::vector<ProcessedPolicy> policies;
  std::vector<ProcessedDefaultPolicy> default_policies;
  std::vector<ProcessedAssetReference> asset_references;

  bool operator==(const ProcessedConnectorData&) const = default;
};

// Inserts the edge (from, to, edge_type) and its inverse (to, from, inverse of edge_type).
void insert_edge_pair(EdgeSet& edges, const NodeName& from, const NodeName& to,
                      access_graph::EdgeType edge_type);

}  // namespace corbel::core::connectors
