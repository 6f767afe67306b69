/*
 * Moves a graph into shared const ownership, alive until its last holder lets go.
 */
#include "engine/explore.hpp"

#include <utility>

namespace corbel::engine {

std::shared_ptr<const core::graph::AccessGraph> graph_for_explore(core::graph::AccessGraph graph) {
  return std::make_shared<const core::graph::AccessGraph>(std::move(graph));
}

}  // namespace corbel::engine
