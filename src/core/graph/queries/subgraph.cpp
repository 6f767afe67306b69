#include "core/graph/queries/subgraph.hpp"

#include <unordered_map>

#include "common/error.hpp"
#include "core/graph/access_graph.hpp"

namespace corbel::core::graph::queries {

using namespace corbel::core::model;

namespace {

// One node whose neighbours have been copied: the neighbours still to unfold, once per linking
// edge, each with its copy, and the depth left for them.
struct PendingNeighbours {
  std::vector<std::pair<NodeIndex, std::uint32_t>> neighbours;
  std::size_t next = 0;
  std::size_t depth = 0;
};

// Unfolds the neighbourhood of the start node (copy 0) in `out`. For each node: copies its
// neighbours and the edges between them, then unfolds each neighbour once per linking edge. Every
// node keeps its own map of copies, so a node reached by several routes is copied once per route.
// The walk is depth first, in the order a recursive unfolding would take, but on an explicit stack
// so that no depth can overflow the call stack; the output is bounded by kMaxExtractedNodes.
void extract_neighbours(const DirectedGraph& g, ExtractedGraph& out, NodeIndex start,
                        std::size_t depth) {
  std::vector<PendingNeighbours> stack;
  auto copy_node = [&](NodeIndex m) {
    if (out.nodes.size() >= kMaxExtractedNodes) {
      throw Error("the subgraph of depth " + std::to_string(depth) + " has more than " +
                  std::to_string(kMaxExtractedNodes) + " nodes; try a smaller depth");
    }
    return out.add_node(g[m]);
  };
  auto expand = [&](NodeIndex n, std::uint32_t c, std::size_t left) {
    if (left == 0) return;
    // Neighbours once per edge: targets of outgoing edges, then sources of incoming edges other
    // than loops (a loop is listed once, as outgoing).
    PendingNeighbours pending{.neighbours = {}, .next = 0, .depth = left - 1};
    std::unordered_map<NodeIndex, std::uint32_t> copies;
    auto note = [&](NodeIndex m) {
      auto found = copies.find(m);
      if (found == copies.end()) found = copies.emplace(m, copy_node(m)).first;
      pending.neighbours.emplace_back(m, found->second);
    };
    for (const auto& e : g.edges_out(n)) note(e.target);
    for (const auto& e : g.edges_in(n)) {
      if (e.source != n) note(e.source);
    }
    for (const auto& e : g.edges_out(n)) out.add_edge(c, copies.at(e.target), e.weight);
    for (const auto& e : g.edges_in(n)) out.add_edge(copies.at(e.source), c, e.weight);
    if (pending.depth > 0 && !pending.neighbours.empty()) stack.push_back(std::move(pending));
  };
  expand(start, 0, depth);
  while (!stack.empty()) {
    PendingNeighbours& top = stack.back();
    if (top.next == top.neighbours.size()) {
      stack.pop_back();
      continue;
    }
    auto [m, copy] = top.neighbours[top.next++];
    expand(m, copy, top.depth);  // may grow the stack, so `top` is not used after this
  }
}

}  // namespace

ExtractedGraph extract_graph(const AccessGraph& graph, NodeIndex start, std::size_t depth) {
  ExtractedGraph out;
  out.add_node(graph.graph()[start]);
  extract_neighbours(graph.graph(), out, start, depth);
  return out;
}

}  // namespace corbel::core::graph::queries
