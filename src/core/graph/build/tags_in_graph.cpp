// The project's tags file in the graph: its tags become tag nodes with AppliedTo and RemovedFrom
// edges to the assets they name. They live in memory only; the graph file never holds them.

#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "core/graph/access_graph.hpp"
#include "core/graph/tags/tag_resolution.hpp"
#include "core/graph/tags/tags_file.hpp"
#include "core/translate/processed_nodes.hpp"

namespace corbel::core::graph {

// The graph is made of the model's names, nodes and edges.
using namespace corbel::core::model;

void AccessGraph::add_tags(std::string_view text, progress::Reporter& reporter) {
  auto configs = with_context("unable to parse tags", [&] { return parse_tags_file(text); });
  auto tags = with_context("unable to add tags to your environment",
                           [&] { return resolve_tag_assets(std::move(configs), *this, text); });

  translate::ProcessedConnectorData data;
  data.tags = std::move(tags);
  try {
    add_nodes(data, reporter);
  } catch (...) {
    // A tag that cannot be merged ends the step; the edges already collected must not reach the
    // graph with a later step.
    edge_cache_ = EdgeSet();
    throw;
  }
  add_edges(reporter);
}

}  // namespace corbel::core::graph
