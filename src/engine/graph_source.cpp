/*
 * Picks where a command's graph comes from: a fetch run on the spot, whose result gets the
 * project's tags here, or the saved graph, with the groups file checked first for edits.
 */
#include "engine/graph_source.hpp"

#include "core/config/users/groups_config.hpp"

namespace corbel::engine {

void GraphHooks::fetching_first() {}

FetchHooks& GraphHooks::fetch_hooks() { return no_fetch_hooks(); }

GraphHooks& no_graph_hooks() {
  // One instance shared by all callers, created on first use.
  static GraphHooks hooks;
  return hooks;
}

core::graph::AccessGraph open_graph(const core::project::Corbel& project, GraphSource source,
                                    diagnostics::Sink& sink, GraphHooks& hooks) {
  switch (source) {
    case GraphSource::FetchFirst:
      hooks.fetching_first();
      return with_project_tags(fetch(project, {}, sink, hooks.fetch_hooks()).graph, project, sink);
    case GraphSource::SavedGraphForEdit:
      core::config::users::check_group_config(project, nullptr);
      break;
    case GraphSource::SavedGraph:
      break;
  }
  return core::project::load_saved_graph(project.project_dir, sink);
}

}  // namespace corbel::engine
