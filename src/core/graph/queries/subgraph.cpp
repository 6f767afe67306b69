#include "core/graph/queries/subgraph.hpp"

#include <unordered_map>

#include "common/error.hpp"
#include "core/graph/access_graph.hpp"

namespace corbel::core::graph {

// The graph is made of the model's names, nodes and edges.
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

void node_line(std::string& out, std::uint32_t index, const CorbelNode& node) {
  out +=
      "    " + std::to_string(index) + " [ label = \"" + escape_dot_label(node.debug()) + "\" ]\n";
}

void edge_line(std::string& out, std::uint32_t source, std::uint32_t target, EdgeType type) {
  out += "    " + std::to_string(source) + " -> " + std::to_string(target) + " [ label = \"" +
         escape_dot_label(edge_type_name(type)) + "\" ]\n";
}

}  // namespace

ExtractedGraph AccessGraph::extract_graph(NodeIndex start, std::size_t depth) const {
  ExtractedGraph out;
  out.add_node(graph_.graph[start]);
  extract_neighbours(graph_.graph, out, start, depth);
  return out;
}

std::string escape_dot_label(std::string_view label) {
  std::string out;
  out.reserve(label.size() + 8);
  for (char ch : label) {
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\l";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

std::string to_dot(const ExtractedGraph& graph) {
  std::string out = "digraph {\n";
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
    node_line(out, static_cast<std::uint32_t>(i), graph.nodes[i]);
  }
  for (const auto& e : graph.edges) edge_line(out, e.source, e.target, e.edge_type);
  out += "}\n";
  return out;
}

std::string to_dot(const StableDiGraph<CorbelNode, EdgeType>& graph) {
  std::string out = "digraph {\n";
  graph.for_each_node([&](NodeIndex i, const CorbelNode& n) { node_line(out, i.value, n); });
  graph.for_each_edge([&](EdgeIndex, NodeIndex s, NodeIndex t, EdgeType type) {
    edge_line(out, s.value, t.value, type);
  });
  out += "}\n";
  return out;
}

}  // namespace corbel::core::graph
