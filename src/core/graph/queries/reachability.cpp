// The graph walks. The depth-first ones go along outgoing edges, newest edge first, and keep
// their own stack so that long chains (lineage, hierarchies) cannot exhaust the call stack; the
// breadth-first one keeps one level of nodes at a time.

#include "core/graph/queries/reachability.hpp"

#include <unordered_set>

namespace corbel::core::graph::queries {

using namespace corbel::core::model;

namespace {

using EdgeIter = DirectedGraph::EdgeRange::iterator;

// One node being expanded: the depth of the nodes it reaches, and its remaining edges.
struct Frame {
  NodeIndex node;
  std::size_t depth;
  EdgeIter next;
  EdgeIter end;
};

Frame frame_for(const DirectedGraph& g, NodeIndex n, std::size_t depth) {
  auto range = g.edges_out(n);
  return Frame{n, depth, range.begin(), range.end()};
}

// Walks from `start` along the matching edges, down to depth `max`. `enter(target, depth)` sees
// each matching edge's target and answers whether the walk goes on from it; `leave()` is called
// once each node gone on from (and `start`) has no edges left.
template <class Enter, class Leave>
void walk_depth_first(const DirectedGraph& g, NodeIndex start, std::size_t max,
                      const EdgeMatcher& edges, Enter&& enter, Leave&& leave) {
  std::vector<Frame> stack;
  if (max >= 1) stack.push_back(frame_for(g, start, 1));
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.end) {
      stack.pop_back();
      leave();
      continue;
    }
    const auto edge = *top.next;
    ++top.next;
    const std::size_t depth = top.depth;
    if (!edges(edge.weight)) continue;
    if (enter(edge.target, depth)) stack.push_back(frame_for(g, edge.target, depth + 1));
  }
}

}  // namespace

EdgeMatcher edges_of(std::initializer_list<EdgeType> kinds) {
  std::uint32_t mask = 0;
  for (EdgeType k : kinds) mask |= 1u << static_cast<std::uint32_t>(k);
  return [mask](EdgeType t) { return ((mask >> static_cast<std::uint32_t>(t)) & 1u) != 0; };
}

std::size_t unbounded_depth(const AccessGraph& graph) {
  std::size_t n = graph.graph().node_count();
  return n == 0 ? 0 : n - 1;
}

std::vector<NodeIndex> walk_descendants(const AccessGraph& graph, NodeIndex start,
                                        const EdgeMatcher& edges, const NodeMatcher& pass_through,
                                        const NodeMatcher& report,
                                        std::optional<std::size_t> min_depth,
                                        std::optional<std::size_t> max_depth) {
  const DirectedGraph& g = graph.graph();
  const std::size_t min = min_depth.value_or(0);
  const std::size_t max = max_depth.value_or(unbounded_depth(graph));
  std::vector<NodeIndex> result;
  std::unordered_set<NodeIndex> visited;
  walk_depth_first(
      g, start, max, edges,
      [&](NodeIndex t, std::size_t depth) {
        if (!visited.insert(t).second) return false;
        const CorbelNode& node = g[t];
        if (depth >= min && report(node)) result.push_back(t);
        return depth + 1 <= max && pass_through(node);
      },
      [] {});
  return result;
}

std::vector<NodeIndex> walk_descendants_shortest(const AccessGraph& graph, NodeIndex start,
                                                 const EdgeMatcher& edges,
                                                 const NodeMatcher& pass_through,
                                                 const NodeMatcher& report, std::size_t min_depth,
                                                 std::size_t max_depth) {
  const DirectedGraph& g = graph.graph();
  std::vector<NodeIndex> result;
  std::unordered_set<NodeIndex> visited{start};
  // The nodes at the current depth; each round reaches the unvisited nodes one edge further.
  std::vector<NodeIndex> level{start};
  std::vector<NodeIndex> next;
  for (std::size_t depth = 1; depth <= max_depth && !level.empty(); ++depth) {
    next.clear();
    for (const NodeIndex n : level) {
      for (const auto& edge : g.edges_out(n)) {
        if (!edges(edge.weight)) continue;
        const NodeIndex t = edge.target;
        if (!visited.insert(t).second) continue;
        const CorbelNode& node = g[t];
        if (depth >= min_depth && report(node)) result.push_back(t);
        if (pass_through(node)) next.push_back(t);
      }
    }
    level.swap(next);
  }
  return result;
}

std::map<NodeIndex, PathSet> matching_paths_to_descendants(
    const AccessGraph& graph, NodeIndex start, const EdgeMatcher& edges,
    const NodeMatcher& pass_through, const NodeMatcher& output,
    std::optional<std::size_t> min_depth, std::optional<std::size_t> max_depth) {
  const DirectedGraph& g = graph.graph();
  const std::size_t min = min_depth.value_or(0);
  const std::size_t max = max_depth.value_or(unbounded_depth(graph));
  std::map<NodeIndex, PathSet> result;
  // The current path is the start node followed by the nodes of the frames above the first.
  NodePath path{start};
  std::unordered_set<NodeIndex> on_path{start};
  const auto step_back = [&] {
    on_path.erase(path.back());
    path.pop_back();
  };
  walk_depth_first(
      g, start, max, edges,
      [&](NodeIndex t, std::size_t depth) {
        if (!on_path.insert(t).second) return false;
        path.push_back(t);
        const CorbelNode& node = g[t];
        if (depth >= min && output(node)) result[t].insert(path);
        if (depth + 1 <= max && pass_through(node)) return true;
        step_back();
        return false;
      },
      step_back);
  return result;
}

}  // namespace corbel::core::graph::queries
