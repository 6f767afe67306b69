#pragma once
// SVG rendering of the whole access graph with Graphviz.

#include <string>

#include "core/graph/access_graph.hpp"

namespace corbel::core::graph::render {

// Renders the whole graph to SVG at `output_path` with Graphviz's `dot`; returns what `dot`
// printed. Errors: "failed to parse", "failed to exec graphviz. do you need to install it?".
std::string visualize(const AccessGraph& graph, const std::string& output_path);

}  // namespace corbel::core::graph::render
