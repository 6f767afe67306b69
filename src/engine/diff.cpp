#include "engine/diff.hpp"

#include "core/config/diff/global_diffs.hpp"
#include "core/config/users/connector_split.hpp"

namespace corbel::engine {

DiffOutcome diff(core::project::Corbel& project) {
  return core::config::diff::move_graph_users_then_diff(project);
}

LocalDiffs local_diffs(const core::project::Corbel& project, const DiffOutcome& diffs) {
  const auto& graph = project.try_access_graph();
  LocalDiffs local;
  for (const auto& [connector, share] : core::config::users::split_diffs_by_connector(diffs)) {
    local.emplace(connector, graph.translator().translate_diffs_to_local(share, connector));
  }
  return local;
}

LocalDiffs local_diffs(core::project::Corbel& project) {
  const auto diffs = diff(project);
  return local_diffs(project, diffs);
}

}  // namespace corbel::engine
