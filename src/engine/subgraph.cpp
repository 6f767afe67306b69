/*
 * Turns a textual node id into DOT text: the id is parsed, looked up in the graph, and the
 * neighbourhood found there is extracted and rendered.
 */
#include "engine/subgraph.hpp"

#include <boost/uuid/string_generator.hpp>

#include "common/error.hpp"
#include "core/graph/queries/subgraph.hpp"
#include "core/graph/render/dot.hpp"

namespace corbel::engine {

namespace {

core::model::NodeId parse_node_id(const std::string& id) {
  try {
    std::string text = id;
    // The UUID parser does not know the URN form, so its 9 leading characters are cut first. The
    // match is case-sensitive.
    if (text.rfind("urn:uuid:", 0) == 0) text = text.substr(9);
    return boost::uuids::string_generator()(text);
  } catch (const std::exception& e) {
    // Quotes the id as the user gave it, before any prefix was cut.
    throw Error("invalid node id \"" + id + "\": " + e.what());
  }
}

}  // namespace

SubgraphOutcome subgraph(const core::graph::AccessGraph& graph, const SubgraphOptions& options) {
  const auto node_id = parse_node_id(options.id);
  const auto index = graph.untyped_index_from_id(node_id);
  if (!index) throw Error("unable to find the right node");
  const auto depth = static_cast<std::size_t>(options.depth);
  return {.dot = core::graph::render::to_dot(
              core::graph::queries::extract_graph(graph, *index, depth))};
}

}  // namespace corbel::engine
