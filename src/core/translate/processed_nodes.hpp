#pragma once
// The processed records: all connectors' data with global names, ready for the graph build. Each
// record gives the node it stands for (`get_node`) and the typed edges it contributes
// (`get_edges`). Every relation becomes a pair of edges in opposite directions with inverse types;
// the only single edges are the Governs edges from a default policy to the assets it applies to.

#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/diagnostics.hpp"
#include "core/model/edge.hpp"
#include "core/model/matrix.hpp"
#include "core/model/namespaces.hpp"
#include "core/model/node.hpp"
#include "core/model/node_name.hpp"
#include "core/translate/events.hpp"

namespace corbel::core::translate {

using model::AssetType;
using model::ConnectorNamespace;
using model::CorbelEdge;
using model::CorbelNode;
using model::EdgeSet;
using model::Metadata;
using model::NodeName;
using model::UserIdentifier;

using NodeNameSet = std::set<NodeName>;

// Every record but the default policy has `for_each_relation(relation)`, which calls
// `relation(target, edge_type)` for each of its relations in the order its edges are built: each
// stands for the edge (name, target, edge_type) and its inverse.

// Calls `relation(target, edge_type)` for each element of `targets`.
template <class F>
void for_each_in(const NodeNameSet& targets, model::EdgeType edge_type, F& relation) {
  for (const auto& target : targets) relation(target, edge_type);
}

// Inserts the edge (from, to, edge_type) and its inverse (to, from, inverse of edge_type).
void insert_edge_pair(EdgeSet& edges, const NodeName& from, const NodeName& to,
                      model::EdgeType edge_type);

// Adds a record's edges, pair by pair, to `edges` (the graph's edge cache during a build)
// without an intermediate set; an edge already there is left as it is.
template <class Record>
void add_record_edges(const Record& record, EdgeSet& edges) {
  record.for_each_relation([&](const NodeName& target, model::EdgeType edge_type) {
    insert_edge_pair(edges, record.name, target, edge_type);
  });
}

struct ProcessedUser {
  NodeName name;
  std::set<UserIdentifier> identifiers;
  Metadata metadata;
  NodeNameSet member_of;
  NodeNameSet granted_by;
  ConnectorNamespace connector;

  template <class F>
  void for_each_relation(F&& relation) const {
    using model::EdgeType;
    for_each_in(member_of, EdgeType::MemberOf, relation);
    for_each_in(granted_by, EdgeType::GrantedFrom, relation);
  }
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

  template <class F>
  void for_each_relation(F&& relation) const {
    using model::EdgeType;
    for_each_in(member_of, EdgeType::MemberOf, relation);
    for_each_in(includes_users, EdgeType::Includes, relation);
    for_each_in(includes_groups, EdgeType::Includes, relation);
    for_each_in(granted_by, EdgeType::GrantedFrom, relation);
  }
  CorbelNode get_node() const;
  EdgeSet get_edges() const;
  bool operator==(const ProcessedGroup&) const = default;
};

// The relations an asset and a reference to an asset share, in the order their edges are built.
struct AssetRelations {
  NodeNameSet governed_by;
  NodeNameSet child_of;
  NodeNameSet parent_of;
  NodeNameSet derived_from;
  NodeNameSet derived_to;
  NodeNameSet tagged_as;

  template <class F>
  void for_each_relation(F& relation) const {
    using model::EdgeType;
    for_each_in(governed_by, EdgeType::GovernedBy, relation);
    for_each_in(child_of, EdgeType::ChildOf, relation);
    for_each_in(parent_of, EdgeType::ParentOf, relation);
    for_each_in(derived_from, EdgeType::DerivedFrom, relation);
    for_each_in(derived_to, EdgeType::DerivedTo, relation);
    for_each_in(tagged_as, EdgeType::TaggedAs, relation);
  }
  bool operator==(const AssetRelations&) const = default;
};

struct ProcessedAsset {
  NodeName name;
  AssetType asset_type;
  Metadata metadata;
  AssetRelations relations;
  ConnectorNamespace connector;

  template <class F>
  void for_each_relation(F&& relation) const {
    relations.for_each_relation(relation);
  }
  CorbelNode get_node() const;
  EdgeSet get_edges() const;
  bool operator==(const ProcessedAsset&) const = default;
};

// Relations added to an asset that another connector owns: edges only, no node of its own.
struct ProcessedAssetReference {
  NodeName name;
  Metadata metadata;
  AssetRelations relations;

  template <class F>
  void for_each_relation(F&& relation) const {
    relations.for_each_relation(relation);
  }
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

  template <class F>
  void for_each_relation(F&& relation) const {
    using model::EdgeType;
    for_each_in(applied_to, EdgeType::AppliedTo, relation);
    for_each_in(governed_by, EdgeType::GovernedBy, relation);
    for_each_in(removed_from, EdgeType::RemovedFrom, relation);
  }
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

  template <class F>
  void for_each_relation(F&& relation) const {
    using model::EdgeType;
    for_each_in(governs_assets, EdgeType::Governs, relation);
    for_each_in(governs_tags, EdgeType::Governs, relation);
    for_each_in(granted_to_groups, EdgeType::GrantedTo, relation);
    for_each_in(granted_to_users, EdgeType::GrantedTo, relation);
  }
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
  // to in `graph`, which must hold every other node and edge already: the assets that
  // `targets(graph, name)` gives. A failed target search is told to the sink
  // (events::DefaultPolicyTargetsUnknown) and leaves only the two pairs. `Graph` is the access
  // graph and `targets` its query of a default policy's assets; they are parameters so that these
  // records do not depend on the graph layer above.
  template <class Graph, class Targets>
  EdgeSet get_edges(const Graph& graph, const Targets& targets,
                    diagnostics::Sink& sink = diagnostics::silent()) const {
    EdgeSet edges;
    add_edges(graph, targets, edges, sink);
    return edges;
  }
  template <class Graph, class Targets>
  void add_edges(const Graph& graph, const Targets& targets, EdgeSet& edges,
                 diagnostics::Sink& sink) const {
    add_own_edges(edges);
    try {
      for (const auto& target : targets(graph, name)) {
        const CorbelNode* node = graph.graph().node_weight(target.index);
        if (node == nullptr) continue;
        edges.insert(CorbelEdge{name, node->name(), model::EdgeType::Governs});
      }
    } catch (const std::exception& e) {
      events::emit(sink, events::DefaultPolicyTargetsUnknown{.reason = e.what()});
    }
  }
  // The root and grantee edge pairs alone.
  void add_own_edges(EdgeSet& edges) const;
  bool operator==(const ProcessedDefaultPolicy&) const = default;
};

// Global user -> global asset -> effective permissions, merged over all connectors.
using ProcessedEffectivePermissions = model::SharedPermissionMatrix<NodeName, NodeName>;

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

}  // namespace corbel::core::translate
