#pragma once
// The graph store: the stable directed graph of nodes and typed edges, with lookups by name, by
// node id and by asset name without its type.

#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/flat_hash_map.hpp"
#include "core/graph/stable_graph.hpp"
#include "core/model/edge.hpp"
#include "core/model/node.hpp"
#include "core/model/typed_indices.hpp"

namespace corbel::core::graph {

using DirectedGraph = StableDiGraph<model::CorbelNode, model::EdgeType>;

// One map per node kind, in the order the graph file keeps them.
// Node indices by a key (a name or an id): the busiest maps of a build, one entry per node.
template <class Key>
using NodeIndexMap = FlatHashMap<Key, model::NodeIndex>;

template <class Key>
struct PerKindMaps {
  NodeIndexMap<Key> assets;
  NodeIndexMap<Key> users;
  NodeIndexMap<Key> groups;
  NodeIndexMap<Key> tags;
  NodeIndexMap<Key> policies;
  NodeIndexMap<Key> default_policies;

  NodeIndexMap<Key>& for_kind(model::NodeKind kind) {
    return const_cast<NodeIndexMap<Key>&>(std::as_const(*this).for_kind(kind));
  }
  const NodeIndexMap<Key>& for_kind(model::NodeKind kind) const {
    switch (kind) {
      case model::NodeKind::Group:
        return groups;
      case model::NodeKind::User:
        return users;
      case model::NodeKind::Asset:
        return assets;
      case model::NodeKind::Tag:
        return tags;
      case model::NodeKind::Policy:
        return policies;
      case model::NodeKind::DefaultPolicy:
        break;
    }
    return default_policies;
  }
  bool operator==(const PerKindMaps&) const = default;
};

// Name -> node index, per kind.
using NodeMap = PerKindMaps<model::NodeName>;
// Node id -> node index, per kind.
using NodeIdMap = PerKindMaps<model::NodeId>;

// The node kind whose map holds names of this variant.
model::NodeKind node_kind_of(const model::NodeName& name);

// Finds assets by connector and path when an edge names them without their asset type.
struct PartialMatchMapping {
  NodeIndexMap<model::NodeName> names;
  std::unordered_set<model::NodeName> duplicates;

  // Registers the typeless form of an asset name; a second registration marks it a duplicate.
  // A name of another kind is a programming error.
  void insert(const model::NodeName& name, model::NodeIndex index);
  bool operator==(const PartialMatchMapping&) const = default;
};

// How to move one edge: its slot and the new source and target.
struct EdgeRedirect {
  model::EdgeIndex edge;
  model::NodeIndex source;
  model::NodeIndex target;
  bool operator==(const EdgeRedirect&) const = default;
};

class Graph {
 public:
  DirectedGraph graph;
  NodeMap nodes;
  NodeIdMap node_ids;
  PartialMatchMapping partial_match_mapping;

  // Adds the node, or merges it into the stored node of the same name. A failed merge throws
  // under the context "merging: <stored>, <new>" and leaves the graph unchanged.
  void add_node(model::CorbelNode node);
  // Resolves both ends by name (an asset end without type also through the typeless names) and
  // adds the edge; false, with an events::EdgeEndMissing per unresolved end to `sink`, when an
  // end is missing.
  bool add_edge(const model::CorbelEdge& edge, diagnostics::Sink& sink = diagnostics::silent());

  // The node an edge end names: by name, or for an asset name without type through the typeless
  // names when exactly one asset has that typeless name.
  std::optional<model::NodeIndex> resolve_end(const model::NodeName& name) const;

  // Makes room for `count` more nodes of `kind` in the graph and its name and id maps.
  void reserve_nodes(model::NodeKind kind, std::size_t count);

  std::optional<model::NodeIndex> untyped_index_from_name(const model::NodeName& name) const;
  std::optional<model::NodeIndex> untyped_index_from_id(const model::NodeId& id) const;

  // Removes a present node with its edges and its name and id entries.
  void remove_node(model::NodeIndex index);

  // The edges linking `node` to nodes of `connector`, as redirects onto `replacement`.
  std::vector<EdgeRedirect> edges_for_connector(model::NodeIndex node, model::NodeIndex replacement,
                                                const model::ConnectorNamespace& connector) const;
  // Moves each listed edge in order, keeping its slot and type. Throws Error("failed to find edge
  // to redirect") at the first vacant or missing edge; the earlier ones stay moved.
  void redirect_edges(std::vector<EdgeRedirect> redirects);

  bool operator==(const Graph&) const = default;
};

}  // namespace corbel::core::graph
