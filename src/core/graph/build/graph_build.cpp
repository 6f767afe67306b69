// Building the access graph of a fetch: translator set-up, translation to global names, nodes and
// edges, default policies, and the effective-permission matrix. Each step is timed through the
// caller's progress sink; the record counts and the number of waiting edges go to it as plain
// debug lines.

#include "core/graph/build/graph_build.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/flat_hash_map.hpp"
#include "common/logging.hpp"
#include "core/connectors/connector_data.hpp"
#include "core/graph/build/graph_editor.hpp"
#include "core/graph/events.hpp"
#include "core/graph/matrix_sharing.hpp"
#include "core/graph/queries/tags.hpp"
#include "core/model/cell_row_renaming.hpp"
#include "core/model/log_targets.hpp"
#include "core/translate/processed_nodes.hpp"
#include "core/translate/translator.hpp"

namespace corbel::core::graph::build {

using namespace corbel::core::model;

namespace {

// The source file as the debug lines show it: the path from "src/" on.
constexpr std::string_view source_file(std::string_view path) {
  auto at = path.rfind("src/");
  return at == std::string_view::npos ? path : path.substr(at);
}

// "[<file>:<line>] <expression> = <value>" as a debug line of `sink`.
void debug_line(diagnostics::Sink& sink, int line, std::string_view expression, std::size_t value) {
  sink.debug_line(fmt::format("[{}:{}] {} = {}", source_file(__FILE__), line, expression, value));
}

// Adds each record's edges to `edges` and its node to the graph, as one timed step.
template <class Records, class Edges>
void add_record_nodes(diagnostics::Sink& sink, std::string_view step_name, const Records& records,
                      Edges& edges, Graph& graph) {
  diagnostics::Step step(sink, "add nodes for " + std::string(step_name));
  for (const auto& record : records) {
    edges.add(record);
    graph.add_node(record.get_node());
  }
  step.done();
}

// The edges of `add_nodes`, put into the graph's edge cache.
struct EdgeCacheSink {
  EdgeSet& cache;
  template <class Record>
  void add(const Record& record) {
    translate::add_record_edges(record, cache);
  }
};

// Numbers distinct names in the order they are first met. The names' stored hashes key the
// table, so a lookup touches a slot and, for names that share their value, never reads it.
class NameNumbers {
 public:
  void reserve(std::size_t count) {
    names_.reserve(count);
    numbers_.reserve(count);
  }

  std::uint32_t number_of(const NodeName& name) {
    const auto [it, added] = numbers_.try_emplace(name, static_cast<std::uint32_t>(names_.size()));
    if (added) names_.push_back(name);
    return it->second;
  }

  // The names by number.
  const std::vector<NodeName>& names() const { return names_; }

 private:
  FlatHashMap<NodeName, std::uint32_t> numbers_;
  std::vector<NodeName> names_;
};

// The edges of a whole build. Each distinct end name is numbered once, the first time an edge
// names it, and an edge is kept as the numbers of its ends and its type; after the nodes are in,
// every end is resolved to its node once and the edges go into the graph without a name lookup
// each. Two edges are the same exactly when their names are (as in the edge cache), and the
// edges need plain arrays instead of a hash-set entry each.
class BuildEdges {
 public:
  void reserve(std::size_t edges, std::size_t names) {
    edges_.reserve(edges);
    ends_.reserve(names);
  }

  template <class Record>
  void add(const Record& record) {
    const std::uint32_t from = ends_.number_of(record.name);
    record.for_each_relation([&](const NodeName& target, EdgeType edge_type) {
      const std::uint32_t to = ends_.number_of(target);
      edges_.push_back({from, to, edge_type});
      edges_.push_back({to, from, inverse(edge_type)});
    });
  }

  // Drops the repeated edges; returns the number of distinct edges.
  std::size_t deduplicate() {
    std::sort(edges_.begin(), edges_.end());
    edges_.erase(std::unique(edges_.begin(), edges_.end()), edges_.end());
    return edges_.size();
  }

  // Adds the distinct edges in order of their first end's first mention. An edge with an end
  // that resolves to no node goes through `Graph::add_edge`, which tells `sink` its missing ends;
  // it is dropped and, when `log_dropped`, logged here too.
  void add_to(Graph& graph, bool log_dropped, diagnostics::Sink& sink) {
    const std::vector<NodeName>& names = ends_.names();
    std::vector<std::optional<NodeIndex>> ends;
    ends.reserve(names.size());
    for (const NodeName& name : names) ends.push_back(graph.resolve_end(name));
    graph.graph.reserve_edges(edges_.size());
    for (const Edge& e : edges_) {
      if (ends[e.from] && ends[e.to]) {
        graph.graph.add_edge(*ends[e.from], *ends[e.to], e.edge_type);
        continue;
      }
      CorbelEdge edge{names[e.from], names[e.to], e.edge_type};
      if (!graph.add_edge(edge, sink) && log_dropped) {
        logging::debug(log_targets::kAccessGraph, "couldn't add edge {} to graph", edge.debug());
      }
    }
  }

 private:
  struct Edge {
    std::uint32_t from;
    std::uint32_t to;
    EdgeType edge_type;
    auto operator<=>(const Edge&) const = default;
  };

  NameNumbers ends_;
  std::vector<Edge> edges_;
};

// The six counts and six timed steps of adding the records' nodes, with their edges going to
// `edges`. Default policies are not handled here: their edges need the finished graph.
template <class Edges>
void add_all_nodes(diagnostics::Sink& sink, const translate::ProcessedConnectorData& data,
                   Edges& edges, Graph& graph) {
  debug_line(sink, __LINE__, "&data.groups.len()", data.groups.size());
  debug_line(sink, __LINE__, "&data.users.len()", data.users.size());
  debug_line(sink, __LINE__, "&data.assets.len()", data.assets.size());
  debug_line(sink, __LINE__, "&data.policies.len()", data.policies.size());
  debug_line(sink, __LINE__, "&data.tags.len()", data.tags.size());
  debug_line(sink, __LINE__, "&data.asset_references.len()", data.asset_references.size());

  add_record_nodes(sink, "groups", data.groups, edges, graph);
  add_record_nodes(sink, "users", data.users, edges, graph);
  add_record_nodes(sink, "assets", data.assets, edges, graph);
  add_record_nodes(sink, "policies", data.policies, edges, graph);
  add_record_nodes(sink, "tags", data.tags, edges, graph);

  diagnostics::Step references(sink, "add nodes for asset_references");
  for (const auto& reference : data.asset_references) edges.add(reference);
  references.done();
}

// Room for the nodes of every record kind, so the store's maps and slots grow once.
void reserve_nodes(const translate::ProcessedConnectorData& data, Graph& graph) {
  graph.graph.reserve_nodes(data.groups.size() + data.users.size() + data.assets.size() +
                            data.policies.size() + data.tags.size() + data.default_policies.size());
  graph.reserve_nodes(NodeKind::Group, data.groups.size());
  graph.reserve_nodes(NodeKind::User, data.users.size());
  graph.reserve_nodes(NodeKind::Asset, data.assets.size());
  graph.reserve_nodes(NodeKind::Policy, data.policies.size());
  graph.reserve_nodes(NodeKind::Tag, data.tags.size());
  graph.reserve_nodes(NodeKind::DefaultPolicy, data.default_policies.size());
}

// An upper bound of the edges the records give: two per relation entry (relations stated by both
// of their ends count twice). Reserving it up front spares the edge cache its rehashes.
std::size_t edge_bound(const translate::ProcessedConnectorData& data) {
  std::size_t n = 0;
  for (const auto& g : data.groups) {
    n += g.member_of.size() + g.includes_users.size() + g.includes_groups.size() +
         g.granted_by.size();
  }
  for (const auto& u : data.users) n += u.member_of.size() + u.granted_by.size();
  auto asset_relations = [](const translate::AssetRelations& a) {
    return a.governed_by.size() + a.child_of.size() + a.parent_of.size() + a.derived_from.size() +
           a.derived_to.size() + a.tagged_as.size();
  };
  for (const auto& a : data.assets) n += asset_relations(a.relations);
  for (const auto& r : data.asset_references) n += asset_relations(r.relations);
  for (const auto& p : data.policies) {
    n += p.governs_assets.size() + p.governs_tags.size() + p.granted_to_groups.size() +
         p.granted_to_users.size();
  }
  for (const auto& t : data.tags)
    n += t.applied_to.size() + t.removed_from.size() + t.governed_by.size();
  return 2 * n;
}

}  // namespace

AccessGraph from_connector_data(FetchedConnectorData data,
                                const translate::IdentityTable& identities,
                                diagnostics::Sink& sink) {
  diagnostics::Step init(sink, "Initialize translator");
  translate::Translator translator = translate::Translator::new_translator(data, identities);
  init.done();

  diagnostics::Step local_to_processed(sink, "Local to processed data");
  translate::ProcessedConnectorData processed =
      translator.local_to_processed_data(std::move(data), sink);
  local_to_processed.done();

  NamedEffectivePermissions permissions = std::move(processed.effective_permissions);
  processed.effective_permissions.clear();

  diagnostics::Step create(sink, "Create access graph");
  std::optional<AccessGraph> graph;
  std::exception_ptr failure;
  try {
    graph.emplace(from_processed_data(std::move(processed), std::move(translator), sink));
  } catch (...) {
    failure = std::current_exception();
  }
  create.done();

  diagnostics::Step translate_permissions(sink, "translate effective permissions");
  if (failure) {
    translate_permissions.done();
    std::rethrow_exception(failure);
  }
  set_effective_permissions(*graph, std::move(permissions), sink);
  translate_permissions.done();
  return std::move(*graph);
}

AccessGraph from_processed_data(translate::ProcessedConnectorData data,
                                translate::Translator translator, diagnostics::Sink& sink) {
  AccessGraph graph;
  const GraphEditor edit(graph);
  edit.set_last_modified(OffsetDateTime::now_utc());
  edit.translator() = std::move(translator);

  // The same steps and lines as `add_nodes` and `add_edges`, with the edges collected by number
  // rather than in the edge cache.
  BuildEdges build_edges;
  diagnostics::Step nodes(sink, "Add nodes");
  build_edges.reserve(edge_bound(data), data.groups.size() + data.users.size() +
                                            data.assets.size() + data.policies.size() +
                                            data.tags.size() + data.asset_references.size());
  reserve_nodes(data, edit.store());
  add_all_nodes(sink, data, build_edges, edit.store());
  nodes.done();

  diagnostics::Step edges(sink, "Add Edges");
  debug_line(sink, __LINE__, "&self.edge_cache.len()", build_edges.deduplicate());
  build_edges.add_to(edit.store(),
                     logging::enabled(logging::Level::Debug, log_targets::kAccessGraph), sink);
  build_edges = BuildEdges();
  edges.done();

  // A default policy's Governs edges come from a walk of the hierarchy, so they are computed only
  // once every other node and edge is in place.
  for (const auto& policy : data.default_policies) {
    policy.add_edges(graph, queries::default_policy_targets, edit.edge_cache(), sink);
    edit.store().add_node(policy.get_node());
  }
  add_edges(graph, sink);
  return graph;
}

void add_nodes(AccessGraph& graph, const translate::ProcessedConnectorData& data,
               diagnostics::Sink& sink) {
  const GraphEditor edit(graph);
  EdgeSet& edge_cache = edit.edge_cache();
  edge_cache.reserve(edge_cache.size() + edge_bound(data));
  EdgeCacheSink edges{edge_cache};
  add_all_nodes(sink, data, edges, edit.store());
}

void add_edges(AccessGraph& graph, diagnostics::Sink& sink) {
  const GraphEditor edit(graph);
  EdgeSet& edge_cache = edit.edge_cache();
  Graph& store = edit.store();
  debug_line(sink, __LINE__, "&self.edge_cache.len()", edge_cache.size());
  const bool log_dropped = logging::enabled(logging::Level::Debug, log_targets::kAccessGraph);
  // The edges are added in the cache's iteration order; the cache is emptied once at the end
  // rather than node by node.
  for (const CorbelEdge& edge : edge_cache) {
    if (!store.add_edge(edge, sink) && log_dropped) {
      logging::debug(log_targets::kAccessGraph, "couldn't add edge {} to graph", edge.debug());
    }
  }
  edge_cache = EdgeSet();  // also gives back the buckets reserved for the build
}

void set_effective_permissions(AccessGraph& graph, NamedEffectivePermissions permissions,
                               diagnostics::Sink& sink) {
  // A user's row whose every asset has a node is renamed whole (each layout and each distinct
  // row once). Any other row, and the row of a user named twice, is merged cell by cell as a
  // one-cell row of its user would be, then put into the shared form; its named cells are let go
  // as soon as it is done, so that no more than one row is held in full at a time.
  GraphMatrix matrix;
  matrix.reserve(permissions.size());
  auto sharer = matrix_row_sharer(graph.graph());
  const auto& users = graph.store().nodes.users;
  const auto& assets = graph.store().nodes.assets;
  CellRowRenamer<NodeName, AssetIndex> renamer(
      [&assets](const NodeName& name) -> std::optional<AssetIndex> {
        auto asset = assets.find(name);
        if (asset == assets.end()) return std::nullopt;
        return AssetIndex{asset->second};
      });
  for (auto& [user_name, row] : permissions) {
    auto user = users.find(user_name);
    if (user == users.end()) {
      events::emit(sink, events::PermissionsUserNotInGraph{.user = user_name.display()});
      continue;
    }
    const UserIndex user_index{user->second};
    if (!matrix.contains(user_index)) {
      if (auto renamed = renamer.rename(row); renamed && !renamed->empty()) {
        matrix.emplace(user_index, std::move(*renamed));
        row = {};
        continue;
      }
    }
    EffectivePermissionRow<AssetIndex> plain;
    EffectivePermissionRow<AssetIndex>* matrix_row = nullptr;
    for (const auto& [asset_name, cell] : row) {
      auto asset = assets.find(asset_name);
      if (asset == assets.end()) {
        events::emit(sink, events::PermissionsAssetNotInGraph{.user = user_name.display(),
                                                              .asset = asset_name.display()});
        continue;
      }
      if (matrix_row == nullptr) {
        matrix_row = &plain;
        // A user named twice continues the row made for its first name.
        if (auto made = matrix.find(user_index); made != matrix.end()) {
          plain.reserve(made->second.size() + row.size());
          for (const auto& [made_asset, made_cell] : made->second) {
            plain.try_emplace(made_asset, made_cell);
          }
        } else {
          plain.reserve(row.size());
        }
      }
      auto [slot, inserted] = matrix_row->try_emplace(AssetIndex{asset->second}, cell);
      if (!inserted) merge_effective_permission_cells(slot->second, cell);
    }
    row = {};
    if (matrix_row != nullptr) matrix.insert_or_assign(user_index, sharer.share(plain));
  }
  GraphEditor(graph).effective_permissions() = std::move(matrix);
}

}  // namespace corbel::core::graph::build
