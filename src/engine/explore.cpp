#include "engine/explore.hpp"

#include <utility>

namespace corbel::engine {

std::shared_ptr<const core::graph::AccessGraph> graph_for_explore(core::project::Corbel& project) {
  return std::make_shared<const core::graph::AccessGraph>(std::move(project.try_access_graph()));
}

}  // namespace corbel::engine
