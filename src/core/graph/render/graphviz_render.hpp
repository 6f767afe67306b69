#pragma once
// SVG rendering of the whole access graph with Graphviz.

#include <string>

#include "core/graph/access_graph.hpp"

namespace corbel::core::graph::render {

// Renders the whole graph to SVG with Graphviz's `dot` and returns the SVG text (the caller decides
// where it goes). Errors: "failed to parse", "failed to exec graphviz. do you need to install
// it?".
std::string visualize(const AccessGraph& graph);

}  // namespace corbel::core::graph::render
