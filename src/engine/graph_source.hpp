#pragma once
// The graph a command works from: the one the last fetch saved, or the one a fetch run first
// builds. Every command opens its graph here, so that none reads the graph file itself.
//
//   ConsoleGraphHooks hooks(...);  // the command line's notice and spinners
//   auto graph = engine::open_graph(project, engine::fetched_or_saved(fetch), sink, hooks);

#include "common/diagnostics.hpp"
#include "core/graph/access_graph.hpp"
#include "core/project/corbel.hpp"
#include "engine/fetch.hpp"

namespace corbel::engine {

enum class GraphSource {
  // The graph file the last fetch saved.
  SavedGraph,
  // The same, for a command that edits the project files (rename, remove): the groups file those
  // edits start from is checked first, so a project without a valid one says so before it says
  // that it has no graph.
  SavedGraphForEdit,
  // A fetch of every connector of the project, as `fetch` runs it (saving the graph and, in a
  // bootstrapped project, refreshing the asset and user files); its error ends the command.
  FetchFirst,
};

// GraphSource::FetchFirst when `fetch_first`, otherwise GraphSource::SavedGraph.
constexpr GraphSource fetched_or_saved(bool fetch_first) {
  return fetch_first ? GraphSource::FetchFirst : GraphSource::SavedGraph;
}

// What opening the graph tells while it runs, from the thread that opens it. Every member does
// nothing by default.
class GraphHooks {
 public:
  virtual ~GraphHooks() = default;
  // The fetch of GraphSource::FetchFirst starts.
  virtual void fetching_first();
  // The hooks of that fetch (and of any later fetch of the same command).
  virtual FetchHooks& fetch_hooks();
};

// The hooks that do nothing.
GraphHooks& no_graph_hooks();

// The graph of `project` from `source`, with the tags of the project's tags file added. Errors:
// for the saved graph, those of core::project::load_saved_graph (no graph file, one that cannot be
// read), after the groups file's for GraphSource::SavedGraphForEdit; for a fetch, the fetch's;
// then those of the tags.
core::graph::AccessGraph open_graph(const core::project::Corbel& project, GraphSource source,
                                    diagnostics::Sink& sink, GraphHooks& hooks = no_graph_hooks());

}  // namespace corbel::engine
