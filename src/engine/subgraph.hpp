#pragma once
// The subgraph: the neighbourhood of one node of the saved access graph, as DOT text.

#include <cstdint>
#include <string>

#include "core/graph/access_graph.hpp"

namespace corbel::engine {

struct SubgraphOptions {
  // The node's id: a UUID in the usual hyphenated form; braces and a "urn:uuid:" prefix are
  // accepted.
  std::string id;
  // How many levels of neighbours to take.
  std::uint64_t depth = 1;
};

struct SubgraphOutcome {
  // The DOT text of the neighbourhood (without a final line break).
  std::string dot;

  bool operator==(const SubgraphOutcome&) const = default;
};

// The neighbourhood of the node `options.id` in `graph`, unfolded `options.depth` levels deep.
// Errors: "invalid node id \"<id>\": <reason>" for an id that is no UUID;
// "unable to find the right node" when the graph has no node of that id; the extraction's own
// error for a depth whose subgraph is too large.
SubgraphOutcome subgraph(const core::graph::AccessGraph& graph, const SubgraphOptions& options);

}  // namespace corbel::engine
