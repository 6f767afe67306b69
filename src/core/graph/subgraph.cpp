#include "core/graph/subgraph.hpp"

#include <unordered_map>

#include "core/graph/access_graph.hpp"

namespace corbel::core::access_graph {

namespace {

// Copies the neighbours of `n` (copy `c`) and the edges between them, then unfolds each
// neighbour once per linking edge. Every call keeps its own map of copies, so a node reached by
// several routes is copied once per route.
void extract_neighbours(const DirectedGraph& g, ExtractedGraph& out, NodeIndex n, std::uint32_t c,
                        std::size_t depth) {
  if (depth == 0) return;
  // Neighbours once per edge: targets of outgoing edges, then sources of incoming edges other
  // than loops (a loop is listed once, as outgoing).
  std::vector<NodeIndex> neighbours;
  for (const auto& e : g.edges_out(n)) neighbours.push_back(e.target);
  for (const auto& e : g.edges_in(n)) {
    if (e.source != n) neighbours.push_back(e.source);
  }
  std::unordered_map<NodeIndex, std::uint32_t> copies;
  for (NodeIndex m : neighbours) {
    if (!copies.contains(m)) copies.emplace(m, out.add_node(g[m]));
  }
  for (const auto& e : g.edges_out(n)) out.add_edge(c, copies.at(e.target), e.weight);
  for (const auto& e : g.edges_in(n)) out.add_edge(copies.at(e.source), c, e.weight);
  for (NodeIndex m : neighbours) extract_neighbours(g, out, m, copies.at(m), depth - 1);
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
  std::uint32_t c = out.add_node(graph_.graph[start]);
  extract_neighbours(graph_.graph, out, start, c, depth);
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

}  // namespace corbel::core::access_graph
