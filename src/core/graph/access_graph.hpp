#pragma once
// The access graph: the graph store with its edge cache, build time, effective-permission matrix
// and identity translator, and the read-only questions the rest of the program asks it.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/progress.hpp"
#include "core/graph/date_time.hpp"
#include "core/graph/graph_store.hpp"
#include "core/graph/queries/subgraph.hpp"
#include "core/model/edge.hpp"
#include "core/model/matrix.hpp"
#include "core/translate/translator.hpp"

namespace corbel::core::connectors {
struct ConnectorData;
struct ProcessedConnectorData;
}  // namespace corbel::core::connectors

namespace corbel::core::graph {

// The graph is made of the model's names, nodes and edges.
using namespace corbel::core::model;

using GraphMatrix = EffectivePermissionMatrix<UserIndex, AssetIndex>;

using EdgeMatcher = std::function<bool(EdgeType)>;
using NodeMatcher = std::function<bool(const CorbelNode&)>;

// A path: node indices from the start node to a reached node, both included.
using NodePath = std::vector<NodeIndex>;
using PathSet = std::set<NodePath>;

struct TagsForAsset {
  std::set<TagIndex> direct;
  std::set<TagIndex> via_lineage;
  std::set<TagIndex> via_hierarchy;
  bool operator==(const TagsForAsset&) const = default;
};

struct AssetPathsForTag {
  std::map<AssetIndex, PathSet> direct;
  std::map<AssetIndex, PathSet> via_hierarchy;
  std::map<AssetIndex, PathSet> via_lineage;
  std::set<AssetIndex> removed;
  bool operator==(const AssetPathsForTag&) const = default;
};

// Segment count of a default policy's matching path, and whether its last segment is "**".
std::pair<std::size_t, bool> matching_path_depth(std::string_view matching_path);

class AccessGraph;

// The graph file's bytes for a graph, and the graph for such bytes (throws on malformed input).
std::string encode_access_graph(const AccessGraph& graph);
AccessGraph decode_access_graph(std::string_view bytes);

// Edge matcher accepting exactly the given kinds.
EdgeMatcher edges_of(std::initializer_list<EdgeType> kinds);

// What a fetch hands to the graph build: each connector's data with the connector's name, in
// fetch order.
using FetchedConnectorData = std::vector<std::pair<connectors::ConnectorData, ConnectorNamespace>>;
// Effective permissions named globally: user name -> asset name -> permissions.
using NamedEffectivePermissions = EffectivePermissionMatrix<NodeName, NodeName>;

class AccessGraph {
 public:
  AccessGraph() = default;
  AccessGraph(Graph graph, EdgeSet edge_cache, std::optional<OffsetDateTime> last_modified,
              GraphMatrix effective_permissions, translate::Translator translator)
      : graph_(std::move(graph)),
        edge_cache_(std::move(edge_cache)),
        last_modified_(std::move(last_modified)),
        effective_permissions_(std::move(effective_permissions)),
        translator_(std::move(translator)) {}

  // Builds the graph of a fetch: sets up the translator from the data and the configured user
  // identities (config::users::configured_user_identities), translates the data to global names,
  // adds nodes (merging nodes of one name) and edges, and fills the effective-permission matrix.
  // Every step is timed through `reporter`, which also gets the record counts as debug lines.
  // Errors: the translator's, or a failed node merge.
  static AccessGraph new_from_connector_data(FetchedConnectorData data,
                                             const translate::IdentityTable& identities,
                                             progress::Reporter& reporter = progress::silent());
  // A graph of the processed data's nodes and edges, default policies last (their edges depend on
  // the graph). The matrix stays empty; the translator is kept. Errors: a failed node merge.
  static AccessGraph new_access_graph(translate::ProcessedConnectorData data,
                                      translate::Translator translator,
                                      progress::Reporter& reporter = progress::silent());
  // Collects every record's edges into the edge cache and adds its node (asset references give
  // edges only; default policies are not added here), one timed step per record kind, after a
  // debug line with the count of each kind. Stops at the first failed node merge.
  void add_nodes(const translate::ProcessedConnectorData& data,
                 progress::Reporter& reporter = progress::silent());
  // Moves every cached edge into the graph, after a debug line with their count; an edge with a
  // missing end is dropped and logged.
  void add_edges(progress::Reporter& reporter = progress::silent());
  // Replaces the matrix by one built from globally named permissions; an entry whose user or
  // asset has no node is skipped with a warning.
  void set_effective_permissions(NamedEffectivePermissions permissions);

  // Adds the tags of the tags file's text as tag nodes with their AppliedTo and RemovedFrom
  // edges. Errors: "unable to parse tags" (caused by the parser's error), "unable to add tags to
  // your environment" (caused by the list of unresolved asset references), a failed tag merge.
  // The steps and debug lines of adding the nodes and edges go to `reporter`.
  void add_tags(std::string_view text, progress::Reporter& reporter = progress::silent());

  // The directed graph (read only).
  const DirectedGraph& graph() const { return graph_.graph; }

  // The fields, for construction and the graph file.
  const Graph& store() const { return graph_; }
  Graph& store() { return graph_; }
  const EdgeSet& edge_cache() const { return edge_cache_; }
  EdgeSet& edge_cache() { return edge_cache_; }
  const GraphMatrix& effective_permissions() const { return effective_permissions_; }
  GraphMatrix& effective_permissions() { return effective_permissions_; }
  const translate::Translator& translator() const { return translator_; }
  translate::Translator& translator() { return translator_; }
  std::optional<OffsetDateTime> get_last_modified() const { return last_modified_; }
  void set_last_modified(std::optional<OffsetDateTime> t) { last_modified_ = t; }

  // Graph file. Writing replaces the file whole (temporary file, then rename); errors: the file
  // system's own when the directory cannot be made, "creating file" when the file cannot be
  // created, "serializing graph into file" when writing it fails. Reading: "opening graph file",
  // "deserializing graph from file"; only a regular file is read.
  void write_to_file(const std::filesystem::path& path) const;
  static AccessGraph deserialize_graph(const std::filesystem::path& path);

  // Matrix queries; copies. A user without a row has no accessible assets.
  EffectivePermissionRow<AssetIndex> get_user_accessible_assets(UserIndex user) const;
  std::unordered_map<UserIndex, EffectivePermissionSet> get_users_with_access_to_asset(
      AssetIndex asset) const;

  // The same questions counting only permissions of mode Allow: an asset (or user) whose
  // permissions are all of another mode is left out, and only the Allow permissions are kept.
  EffectivePermissionRow<AssetIndex> get_user_allowed_assets(UserIndex user) const;
  std::unordered_map<UserIndex, EffectivePermissionSet> get_users_allowed_on_asset(
      AssetIndex asset) const;
  // Every user holding an Allow permission on at least one of `assets`, with the assets of the
  // list on which they do (each once). One pass over the matrix, whatever the list's length.
  std::unordered_map<UserIndex, std::set<AssetIndex>> get_users_allowed_on_assets(
      const std::vector<AssetIndex>& assets) const;
  // For each tag that applies (tags_for_asset, any route) to an asset the user holds an Allow
  // permission on, those assets.
  std::map<TagIndex, std::vector<AssetIndex>> get_user_allowed_assets_with_tags(
      UserIndex user) const;

  // Depth-first walk along outgoing edges accepted by `edges`, continuing only from nodes that
  // `pass_through` accepts, reporting nodes of the kind of `Index` (AssetIndex, UserIndex or
  // GroupIndex; NodeIndex reports users and groups) in discovery order, each once.
  template <class Index>
  std::vector<Index> get_matching_descendants(NodeIndex start, const EdgeMatcher& edges,
                                              const NodeMatcher& pass_through,
                                              std::optional<std::size_t> min_depth,
                                              std::optional<std::size_t> max_depth) const;

  // Every path without a repeated node from `start` to each node that `output` accepts.
  std::map<NodeIndex, PathSet> get_matching_paths_to_descendants(
      NodeIndex start, const EdgeMatcher& edges, const NodeMatcher& pass_through,
      const NodeMatcher& output, std::optional<std::size_t> min_depth,
      std::optional<std::size_t> max_depth) const;

  // Present nodes with their indices, in index order.
  std::vector<std::pair<NodeIndex, std::reference_wrapper<const CorbelNode>>> iter_nodes() const;
  std::vector<std::reference_wrapper<const CorbelNode>> nodes_from_indices(
      const std::vector<NodeIndex>& indices) const;

  std::optional<NodeIndex> get_untyped_index_from_id(const NodeId& id) const;
  std::optional<AssetIndex> get_asset_index_from_id(const NodeId& id) const;
  std::optional<UserIndex> get_user_index_from_id(const NodeId& id) const;
  std::optional<TagIndex> get_tag_index_from_id(const NodeId& id) const;
  std::optional<GroupIndex> get_group_index_from_id(const NodeId& id) const;

  // Tag and default-policy queries.
  TagsForAsset tags_for_asset(AssetIndex asset) const;
  std::set<TagIndex> all_tags_for_asset(AssetIndex asset) const;
  std::map<TagIndex, std::vector<AssetIndex>> get_user_accessible_assets_with_tags(
      UserIndex user) const;
  AssetPathsForTag asset_paths_for_tag(TagIndex tag) const;
  // Errors: "unable to find node", "root node must exist in the graph".
  std::vector<AssetIndex> default_policy_targets(const NodeName& default_policy) const;

  // The neighbourhood of a present node, unfolded to `depth` levels. Errors: "the subgraph of
  // depth <depth> has more than <kMaxExtractedNodes> nodes; try a smaller depth".
  ExtractedGraph extract_graph(NodeIndex start, std::size_t depth) const;
  // Renders the whole graph to SVG at `output_path` with Graphviz; returns what `dot` printed.
  std::string visualize(const std::string& output_path) const;

  bool operator==(const AccessGraph&) const = default;

 private:
  std::vector<NodeIndex> walk_descendants(NodeIndex start, const EdgeMatcher& edges,
                                          const NodeMatcher& pass_through,
                                          const NodeMatcher& report,
                                          std::optional<std::size_t> min_depth,
                                          std::optional<std::size_t> max_depth) const;
  std::size_t unbounded_depth() const;
  // The tags of the assets of the user's row whose cells `keep` accepts, with those assets.
  std::map<TagIndex, std::vector<AssetIndex>> assets_with_tags(
      UserIndex user, bool (*keep)(const EffectivePermissionSet&)) const;

  Graph graph_;
  EdgeSet edge_cache_;
  std::optional<OffsetDateTime> last_modified_;
  GraphMatrix effective_permissions_;
  translate::Translator translator_;
};

template <class Index>
std::vector<Index> AccessGraph::get_matching_descendants(
    NodeIndex start, const EdgeMatcher& edges, const NodeMatcher& pass_through,
    std::optional<std::size_t> min_depth, std::optional<std::size_t> max_depth) const {
  NodeMatcher report;
  if constexpr (std::is_same_v<Index, NodeIndex>) {
    report = [](const CorbelNode& n) {
      return n.kind() == NodeKind::User || n.kind() == NodeKind::Group;
    };
  } else {
    report = [](const CorbelNode& n) { return n.kind() == Index::kind; };
  }
  auto found = walk_descendants(start, edges, pass_through, report, min_depth, max_depth);
  std::vector<Index> out;
  out.reserve(found.size());
  for (NodeIndex n : found) {
    if constexpr (std::is_same_v<Index, NodeIndex>) {
      out.push_back(n);
    } else {
      out.push_back(Index{n});
    }
  }
  return out;
}

}  // namespace corbel::core::graph
