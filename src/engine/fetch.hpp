#pragma once
// The fetch: reads the selected connectors, builds the access graph of what they returned, saves
// it as the project's graph file and, in a bootstrapped project, refreshes the asset and user
// files from it.
//
//   ConsoleFetchHooks hooks;  // the command line's spinners
//   FetchOutcome fetched = engine::fetch(project, {.connectors = names}, sink, hooks);
//   auto graph = with_project_tags(std::move(fetched.graph), project, sink);

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/diagnostics.hpp"
#include "core/graph/access_graph.hpp"
#include "core/model/node_name.hpp"
#include "core/project/corbel.hpp"
#include "core/translate/translator.hpp"

namespace corbel::engine {

// What a fetch needs of the graph file that the last fetch saved: its translator and the ids of
// its assets.
struct SavedGraphParts {
  core::translate::Translator translator;
  std::set<core::model::NodeId> asset_ids;
};

// The parts of `graph`, as the graph file holds it.
SavedGraphParts saved_graph_parts(const core::graph::AccessGraph& graph);

struct FetchOptions {
  // The connectors to read; all of the project's when absent.
  std::optional<std::vector<std::string>> connectors;
  // Where the SVG rendering of the new graph goes, a path below the project directory; no
  // rendering when absent.
  std::optional<std::string> svg_path;
  // The parts of the graph file as it is now, from a caller that has read it already; the fetch
  // reads the graph file for them when absent.
  std::shared_ptr<const SavedGraphParts> last_saved = nullptr;
};

// What a fetch tells while it runs, so that its caller can show it as it happens. Every member
// does nothing by default; they are called from the thread that runs the fetch, in this order:
// per connector `connector_started` and `connector_fetched`, then `graph_started` and
// `graph_saved`, and last `fetch_ended`, whether the fetch returns or throws.
class FetchHooks {
 public:
  virtual ~FetchHooks() = default;
  // The connector `name` starts reading its platform.
  virtual void connector_started(const std::string& name);
  // The connector `name` has returned its data (complete or not).
  virtual void connector_fetched(const std::string& name);
  // Every connector has been read in full; the graph is built next.
  virtual void graph_started();
  // The graph file, and the connectors' own files with it, are saved.
  virtual void graph_saved();
  // The fetch is over: it returns, or throws.
  virtual void fetch_ended();
};

// The hooks that do nothing.
FetchHooks& no_fetch_hooks();

struct FetchOutcome {
  // The connectors read, in the order they were read (connector name order).
  std::vector<std::string> connectors;
  // Whether the SVG rendering was written.
  bool visualized = false;
  // Whether the project was bootstrapped, so that its asset and user files were refreshed.
  bool files_refreshed = false;
  // The graph built and saved, as the graph file holds it (without the project's tags).
  core::graph::AccessGraph graph;

  bool operator==(const FetchOutcome&) const = default;
};

// Reads the selected connectors of `project` one after another; the fetch does not depend on the
// last graph. A selection that names a connector the project lacks is refused before anything is
// read; a fetch with failed reads ends with an error and saves nothing, so the last graph and
// every project file stay as they were. Otherwise the graph is built (the user files checked
// against the graph the last fetch saved; both are read on a thread of their own while the
// connectors read, and what they say is told when the build takes them), written to the graph file
// together with the connectors' own files, rendered when asked, and in a bootstrapped project the
// asset and user files are refreshed from it (after a selection, those of the other connectors
// stay). What the fetch says goes to `sink`.
FetchOutcome fetch(const core::project::Corbel& project, const FetchOptions& options,
                   diagnostics::Sink& sink, FetchHooks& hooks = no_fetch_hooks());

// `graph` with the tags of the project's tags file added (core::project::add_project_tags): the
// graph a command works from after its fetch.
core::graph::AccessGraph with_project_tags(core::graph::AccessGraph graph,
                                           const core::project::Corbel& project,
                                           diagnostics::Sink& sink);

}  // namespace corbel::engine
