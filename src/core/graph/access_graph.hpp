#pragma once
// The access graph: the graph store with its edge cache, build time, effective-permission matrix
// and identity translator, as a value. It offers const access to its parts and lookups by id; the
// code that changes a graph (the build, the tags file, the edits of identity diffs) lives in
// core/graph/build/ and reaches the parts through build::GraphEditor, and the questions asked of a
// graph are free functions over a const graph in core/graph/queries/.

#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/graph/date_time.hpp"
#include "core/graph/graph_store.hpp"
#include "core/model/cell_row.hpp"
#include "core/model/edge.hpp"
#include "core/model/matrix.hpp"
#include "core/translate/translator.hpp"

namespace corbel::core::connectors {
struct ConnectorData;
}  // namespace corbel::core::connectors

namespace corbel::core::graph {

// The graph's matrix holds its rows in the shared form: a row costs the cells in which it differs
// from its asset types' defaults, and users with equal rows share one.
using GraphMatrix = std::unordered_map<model::UserIndex, model::CellRow<model::AssetIndex>>;

// What a fetch hands to the graph build: each connector's data with the connector's name, in
// fetch order.
using FetchedConnectorData =
    std::vector<std::pair<connectors::ConnectorData, model::ConnectorNamespace>>;
// Effective permissions named globally: user name -> asset name -> permissions.
using NamedEffectivePermissions = model::SharedPermissionMatrix<model::NodeName, model::NodeName>;

namespace build {
class GraphEditor;
}  // namespace build

class AccessGraph {
 public:
  AccessGraph() = default;
  AccessGraph(Graph graph, model::EdgeSet edge_cache, std::optional<OffsetDateTime> last_modified,
              GraphMatrix effective_permissions, translate::Translator translator)
      : graph_(std::move(graph)),
        edge_cache_(std::move(edge_cache)),
        last_modified_(std::move(last_modified)),
        effective_permissions_(std::move(effective_permissions)),
        translator_(std::move(translator)) {}

  // The directed graph.
  const DirectedGraph& graph() const { return graph_.graph; }
  // The parts.
  const Graph& store() const { return graph_; }
  const model::EdgeSet& edge_cache() const { return edge_cache_; }
  const GraphMatrix& effective_permissions() const { return effective_permissions_; }
  const translate::Translator& translator() const { return translator_; }
  std::optional<OffsetDateTime> last_modified() const { return last_modified_; }

  // Present nodes with their indices, in index order.
  std::vector<std::pair<model::NodeIndex, std::reference_wrapper<const model::CorbelNode>>>
  iter_nodes() const;
  std::vector<std::reference_wrapper<const model::CorbelNode>> nodes_from_indices(
      const std::vector<model::NodeIndex>& indices) const;

  std::optional<model::NodeIndex> untyped_index_from_id(const model::NodeId& id) const;
  std::optional<model::AssetIndex> asset_index_from_id(const model::NodeId& id) const;
  std::optional<model::UserIndex> user_index_from_id(const model::NodeId& id) const;
  std::optional<model::TagIndex> tag_index_from_id(const model::NodeId& id) const;
  std::optional<model::GroupIndex> group_index_from_id(const model::NodeId& id) const;

  bool operator==(const AccessGraph&) const = default;

 private:
  friend class build::GraphEditor;

  Graph graph_;
  model::EdgeSet edge_cache_;
  std::optional<OffsetDateTime> last_modified_;
  GraphMatrix effective_permissions_;
  translate::Translator translator_;
};

}  // namespace corbel::core::graph
