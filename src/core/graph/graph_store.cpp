/*
 * Stores nodes and typed edges in a stable graph and mirrors each added node's index in per-kind
 * maps by name and by id, with a further typeless-name map for assets. Nodes go in first through
 * add_node; add_edge then looks up both ends through resolve_end, so an edge whose nodes are not
 * yet stored is refused. Moving edges takes two steps: edges_for_connector lists the redirects
 * without changing the graph, and redirect_edges applies them.
 */
#include "core/graph/graph_store.hpp"

#include "common/error.hpp"
#include "common/panic.hpp"
#include "core/graph/events.hpp"

namespace corbel::core::graph {

// The graph is made of the model's names, nodes and edges.
using namespace corbel::core::model;

NodeKind node_kind_of(const NodeName& name) {
  switch (name.kind()) {
    case NameKind::User:
      return NodeKind::User;
    case NameKind::Group:
      return NodeKind::Group;
    case NameKind::Asset:
      return NodeKind::Asset;
    case NameKind::Policy:
      return NodeKind::Policy;
    case NameKind::Tag:
      return NodeKind::Tag;
    // With no default label, a compiler can warn about a new name kind that has no case;
    // unhandled, it would end up as DefaultPolicy.
    case NameKind::DefaultPolicy:
      break;
  }
  return NodeKind::DefaultPolicy;
}

void PartialMatchMapping::insert(const NodeName& name, NodeIndex index) {
  if (name.kind() != NameKind::Asset) {
    panic("PartialMatchMapping::insert called with non-asset node name");
  }
  // The latest index wins. If indices 4 and 9 register the same typeless name, names holds 9 and
  // duplicates holds the name, which makes resolve_end refuse it.
  auto [it, inserted] = names.insert_or_assign(name.typeless(), index);
  if (!inserted) duplicates.insert(it->first);
}

void Graph::add_node(CorbelNode node) {
  // One lookup finds a stored node of the name or makes the new node's entry.
  auto& by_name = nodes.for_kind(node.kind());
  // kNoSlot holds the place until the graph hands out the real index. The entry iterator is used
  // again below, so nothing may insert into by_name before then.
  auto [entry, inserted] = by_name.try_emplace(node.name(), NodeIndex{kNoSlot});
  if (!inserted) {
    CorbelNode& stored = graph[entry->second];
    // The context names both nodes; it is built only when the merge fails.
    CorbelNode merged;
    // Merging into a separate value keeps the stored node intact if the merge throws.
    try {
      merged = CorbelNode::merge_attributes(stored, node);
    } catch (...) {
      std::throw_with_nested(Error("merging: " + stored.debug() + ", " + node.debug()));
    }
    stored = std::move(merged);
    return;
  }
  NodeIndex index;
  try {
    index = graph.add_node(std::move(node));
  } catch (...) {
    // Without this, the name would stay mapped to kNoSlot and later lookups would return an index
    // with no node.
    by_name.erase(entry);
    throw;
  }
  entry->second = index;
  // The parameter has been moved from, so kind, id and name are read from the stored node.
  const CorbelNode& added = graph[index];
  node_ids.for_kind(added.kind()).insert_or_assign(added.id(), index);
  if (added.kind() == NodeKind::Asset) partial_match_mapping.insert(added.name(), index);
}

void Graph::reserve_nodes(NodeKind kind, std::size_t count) {
  graph.reserve_nodes(count);
  auto& by_name = nodes.for_kind(kind);
  // The maps are given a total, not an increment: 100 entries and a count of 50 ask for 150.
  by_name.reserve(by_name.size() + count);
  auto& by_id = node_ids.for_kind(kind);
  by_id.reserve(by_id.size() + count);
  if (kind == NodeKind::Asset) {
    partial_match_mapping.names.reserve(partial_match_mapping.names.size() + count);
  }
}

std::optional<NodeIndex> Graph::resolve_end(const NodeName& name) const {
  // The exact name goes first, so a fully typed asset resolves even when its typeless form is
  // ambiguous.
  if (auto found = untyped_index_from_name(name)) return found;
  auto it = partial_match_mapping.names.find(name);
  if (it != partial_match_mapping.names.end() && !partial_match_mapping.duplicates.contains(name)) {
    return it->second;
  }
  return std::nullopt;
}

bool Graph::add_edge(const CorbelEdge& edge, diagnostics::Sink& sink) {
  using events::EdgeEndMissing;
  auto to = resolve_end(edge.to);
  if (!to) {
    events::emit(sink, EdgeEndMissing{.missing_end = EdgeEndMissing::End::To,
                                      .missing = edge.to.display(),
                                      .other = edge.from.display()});
  }
  auto from = resolve_end(edge.from);
  if (!from) {
    events::emit(sink, EdgeEndMissing{.missing_end = EdgeEndMissing::End::From,
                                      .missing = edge.from.display(),
                                      .other = edge.to.display()});
  }
  // Checked only after both lookups, so an edge missing both ends reports two events.
  if (!to || !from) return false;
  graph.add_edge(*from, *to, edge.edge_type);
  return true;
}

std::optional<NodeIndex> Graph::untyped_index_from_name(const NodeName& name) const {
  const auto& map = nodes.for_kind(node_kind_of(name));
  auto it = map.find(name);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

std::optional<NodeIndex> Graph::untyped_index_from_id(const NodeId& id) const {
  // An id does not tell its kind here, so the maps are tried in turn and the first hit wins.
  for (const auto* map : {&node_ids.users, &node_ids.groups, &node_ids.assets, &node_ids.policies,
                          &node_ids.default_policies, &node_ids.tags}) {
    auto it = map->find(id);
    if (it != map->end()) return it->second;
  }
  return std::nullopt;
}

void Graph::remove_node(NodeIndex index) {
  // This reference points into the graph, so the map entries must be erased before the node itself
  // goes.
  const CorbelNode& node = graph[index];
  nodes.for_kind(node.kind()).erase(node.name());
  node_ids.for_kind(node.kind()).erase(node.id());
  graph.remove_node(index);
}

std::vector<EdgeRedirect> Graph::edges_for_connector(NodeIndex node, NodeIndex replacement,
                                                     const ConnectorNamespace& connector) const {
  std::vector<EdgeRedirect> out;
  for (const auto& e : graph.edges_out(node)) {
    // The connector is tested on the neighbour, not on the node; the neighbour's end and the
    // edge's direction are kept.
    if (graph[e.target].get_node_connectors().contains(connector)) {
      out.push_back({e.index, replacement, e.target});
    }
  }
  for (const auto& e : graph.edges_in(node)) {
    if (graph[e.source].get_node_connectors().contains(connector)) {
      out.push_back({e.index, e.source, replacement});
    }
  }
  return out;
}

void Graph::redirect_edges(std::vector<EdgeRedirect> redirects) {
  for (const auto& r : redirects) {
    // Both ends are checked before the edge is removed, so a bad index cannot cost the graph an
    // edge.
    if (!graph.contains_node(r.source) || !graph.contains_node(r.target)) {
      panic("redirect_edges called with an index that is not a present node");
    }
    auto weight = graph.remove_edge(r.edge);
    if (!weight) throw Error("failed to find edge to redirect");
    graph.add_edge(r.source, r.target, *weight);
  }
}

}  // namespace corbel::core::graph
