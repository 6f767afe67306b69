#pragma once
// The graph the exploration UI serves.

#include <memory>

#include "core/graph/access_graph.hpp"
#include "core/project/corbel.hpp"

namespace corbel::engine {

// The project's saved graph, moved out of the project into a value that the server's handlers
// share read-only; the rest of the project stays open meanwhile. Errors: no graph.
std::shared_ptr<const core::graph::AccessGraph> graph_for_explore(core::project::Corbel& project);

}  // namespace corbel::engine
