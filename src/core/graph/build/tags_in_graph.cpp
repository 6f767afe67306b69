// The project's tags file in the graph: its tags become tag nodes with AppliedTo and RemovedFrom
// edges to the assets they name. They live in memory only; the graph file never holds them.

#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "core/graph/build/graph_build.hpp"
#include "core/graph/build/graph_editor.hpp"
#include "core/graph/tags/tag_resolution.hpp"
#include "core/graph/tags/tags_file.hpp"
#include "core/translate/processed_nodes.hpp"

namespace corbel::core::graph::build {

using namespace corbel::core::model;

void add_tags(AccessGraph& graph, std::string_view text, diagnostics::Sink& sink) {
  auto configs = with_context("unable to parse tags", [&] { return tags::parse_tags_file(text); });
  auto tags = with_context("unable to add tags to your environment", [&] {
    return tags::resolve_tag_assets(std::move(configs), graph, text);
  });

  translate::ProcessedConnectorData data;
  data.tags = std::move(tags);
  try {
    add_nodes(graph, data, sink);
  } catch (...) {
    // A tag that cannot be merged ends the step; the edges already collected must not reach the
    // graph with a later step.
    GraphEditor(graph).edge_cache() = EdgeSet();
    throw;
  }
  add_edges(graph, sink);
}

}  // namespace corbel::core::graph::build
