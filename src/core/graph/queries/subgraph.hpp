#pragma once
// A neighbourhood copied out of the access graph for printing, and the DOT text of graphs.

#include <cstddef>
#include <string>
#include <vector>

#include "core/graph/stable_graph.hpp"
#include "core/model/edge.hpp"
#include "core/model/node.hpp"

namespace corbel::core::graph {

// The graph is made of the model's names, nodes and edges.
using namespace corbel::core::model;

// The most nodes an extracted graph may have. The unfolding copies a node once per route, so its
// size grows exponentially with the depth; past this many nodes the extraction fails instead.
inline constexpr std::size_t kMaxExtractedNodes = 100'000;

// A plain directed graph: indices run from 0 without gaps in insertion order; node 0 is the start.
struct ExtractedGraph {
  struct Edge {
    std::uint32_t source;
    std::uint32_t target;
    EdgeType edge_type;
    bool operator==(const Edge&) const = default;
  };
  std::vector<CorbelNode> nodes;
  std::vector<Edge> edges;

  std::uint32_t add_node(CorbelNode node) {
    nodes.push_back(std::move(node));
    return static_cast<std::uint32_t>(nodes.size() - 1);
  }
  void add_edge(std::uint32_t source, std::uint32_t target, EdgeType type) {
    edges.push_back({source, target, type});
  }
  bool operator==(const ExtractedGraph&) const = default;
};

// DOT label escaping: '"' -> '\"', '\' -> '\\', line feed -> '\l'.
std::string escape_dot_label(std::string_view label);

// DOT text with node labels in debug form and edge labels as edge kind names.
std::string to_dot(const ExtractedGraph& graph);
std::string to_dot(const StableDiGraph<CorbelNode, EdgeType>& graph);

}  // namespace corbel::core::graph
