/*
 * Diffs project files against a given or freshly opened graph, then splits the result into
 * per-connector shares in local names.
 */
#include "engine/diff.hpp"

#include <utility>

#include "core/config/users/connector_split.hpp"

namespace corbel::engine {

DiffOutcome diff(const core::project::Corbel& project, core::graph::AccessGraph graph,
                 diagnostics::Sink& sink) {
  return core::config::diff::diff_project_files(project, std::move(graph), sink);
}

DiffOutcome diff(const core::project::Corbel& project, GraphSource source, diagnostics::Sink& sink,
                 GraphHooks& hooks) {
  if (source == GraphSource::FetchFirst) {
    // The argument is evaluated first, so the fetch has ended before any project file is read.
    return diff(project, open_graph(project, source, sink, hooks), sink);
  }
  auto ahead = core::config::diff::ProjectFilesAhead::start(project.project_dir);
  auto graph = open_graph(project, source, sink, hooks);
  return core::config::diff::diff_project_files(project, std::move(graph), sink, &ahead);
}

LocalDiffs local_diffs(const DiffOutcome& diff) {
  LocalDiffs local;
  for (const auto& [connector, share] : core::config::users::split_diffs_by_connector(diff.diffs)) {
    // The translator must come from the diff's own graph, whose users already carry the identities
    // the diffs name.
    local.emplace(connector, diff.graph.translator().translate_diffs_to_local(share, connector));
  }
  return local;
}

}  // namespace corbel::engine
