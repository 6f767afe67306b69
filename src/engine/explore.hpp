#pragma once
// The graph the exploration UI serves.

#include <memory>

#include "core/graph/access_graph.hpp"

namespace corbel::engine {

// `graph` as a value that the server's handlers share read-only.
std::shared_ptr<const core::graph::AccessGraph> graph_for_explore(core::graph::AccessGraph graph);

}  // namespace corbel::engine
