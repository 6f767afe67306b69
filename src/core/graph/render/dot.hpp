#pragma once
// The DOT text of graphs: an extracted neighbourhood, or the whole stable graph.

#include <string>
#include <string_view>

#include "core/graph/queries/subgraph.hpp"
#include "core/graph/stable_graph.hpp"
#include "core/model/edge.hpp"
#include "core/model/node.hpp"

namespace corbel::core::graph::render {

// DOT label escaping: '"' -> '\"', '\' -> '\\', line feed -> '\l'.
std::string escape_dot_label(std::string_view label);

// DOT text with node labels in debug form and edge labels as edge kind names.
std::string to_dot(const queries::ExtractedGraph& graph);
std::string to_dot(const StableDiGraph<model::CorbelNode, model::EdgeType>& graph);

}  // namespace corbel::core::graph::render
