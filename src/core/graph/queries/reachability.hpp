#pragma once
// The graph walks: descendants of a node along chosen edge kinds, and every path to them.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <type_traits>
#include <vector>

#include "core/graph/access_graph.hpp"

namespace corbel::core::graph::queries {

using EdgeMatcher = std::function<bool(model::EdgeType)>;
using NodeMatcher = std::function<bool(const model::CorbelNode&)>;

// A path: node indices from the start node to a reached node, both included.
using NodePath = std::vector<model::NodeIndex>;
using PathSet = std::set<NodePath>;

// Edge matcher accepting exactly the given kinds.
EdgeMatcher edges_of(std::initializer_list<model::EdgeType> kinds);

// The depth a walk without a maximum may reach: one less than the number of nodes.
std::size_t unbounded_depth(const AccessGraph& graph);

// Depth-first walk along outgoing edges accepted by `edges`, continuing only from nodes that
// `pass_through` accepts, reporting the nodes that `report` accepts in discovery order, each once.
std::vector<model::NodeIndex> walk_descendants(const AccessGraph& graph, model::NodeIndex start,
                                               const EdgeMatcher& edges,
                                               const NodeMatcher& pass_through,
                                               const NodeMatcher& report,
                                               std::optional<std::size_t> min_depth,
                                               std::optional<std::size_t> max_depth);

// Breadth-first walk along outgoing edges accepted by `edges`, continuing only from nodes that
// `pass_through` accepts: each node reached is at its shortest depth from `start`, whatever the
// order of the edges, and is reported once, in order of depth, when `report` accepts it and that
// depth lies between `min_depth` and `max_depth`.
std::vector<model::NodeIndex> walk_descendants_shortest(
    const AccessGraph& graph, model::NodeIndex start, const EdgeMatcher& edges,
    const NodeMatcher& pass_through, const NodeMatcher& report, std::size_t min_depth,
    std::size_t max_depth);

// The walk of walk_descendants reporting nodes of the kind of `Index` (AssetIndex, UserIndex or
// GroupIndex; NodeIndex reports users and groups).
template <class Index>
std::vector<Index> matching_descendants(const AccessGraph& graph, model::NodeIndex start,
                                        const EdgeMatcher& edges, const NodeMatcher& pass_through,
                                        std::optional<std::size_t> min_depth,
                                        std::optional<std::size_t> max_depth) {
  NodeMatcher report;
  if constexpr (std::is_same_v<Index, model::NodeIndex>) {
    report = [](const model::CorbelNode& n) {
      return n.kind() == model::NodeKind::User || n.kind() == model::NodeKind::Group;
    };
  } else {
    report = [](const model::CorbelNode& n) { return n.kind() == Index::kind; };
  }
  auto found = walk_descendants(graph, start, edges, pass_through, report, min_depth, max_depth);
  std::vector<Index> out;
  out.reserve(found.size());
  for (model::NodeIndex n : found) {
    if constexpr (std::is_same_v<Index, model::NodeIndex>) {
      out.push_back(n);
    } else {
      out.push_back(Index{n});
    }
  }
  return out;
}

// Every path without a repeated node from `start` to each node that `output` accepts.
std::map<model::NodeIndex, PathSet> matching_paths_to_descendants(
    const AccessGraph& graph, model::NodeIndex start, const EdgeMatcher& edges,
    const NodeMatcher& pass_through, const NodeMatcher& output,
    std::optional<std::size_t> min_depth, std::optional<std::size_t> max_depth);

}  // namespace corbel::core::graph::queries
