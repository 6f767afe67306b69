#pragma once
// A neighbourhood copied out of the access graph for printing.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/graph/access_graph.hpp"
#include "core/model/edge.hpp"
#include "core/model/node.hpp"

namespace corbel::core::graph::queries {

// The most nodes an extracted graph may have. The unfolding copies a node once per route, so its
// size grows exponentially with the depth; past this many nodes the extraction fails instead.
inline constexpr std::size_t kMaxExtractedNodes = 100'000;

// A plain directed graph: indices run from 0 without gaps in insertion order; node 0 is the start.
struct ExtractedGraph {
  struct Edge {
    std::uint32_t source;
    std::uint32_t target;
    model::EdgeType edge_type;
    bool operator==(const Edge&) const = default;
  };
  std::vector<model::CorbelNode> nodes;
  std::vector<Edge> edges;

  std::uint32_t add_node(model::CorbelNode node) {
    nodes.push_back(std::move(node));
    return static_cast<std::uint32_t>(nodes.size() - 1);
  }
  void add_edge(std::uint32_t source, std::uint32_t target, model::EdgeType type) {
    edges.push_back({source, target, type});
  }
  bool operator==(const ExtractedGraph&) const = default;
};

// The neighbourhood of a present node, unfolded to `depth` levels. Errors: "the subgraph of
// depth <depth> has more than <kMaxExtractedNodes> nodes; try a smaller depth".
ExtractedGraph extract_graph(const AccessGraph& graph, model::NodeIndex start, std::size_t depth);

}  // namespace corbel::core::graph::queries
