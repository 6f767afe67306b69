#include "engine/fetch.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/logging.hpp"
#include "core/config/users/user_identities.hpp"
#include "core/graph/build/graph_build.hpp"
#include "core/graph/file/graph_file.hpp"
#include "core/graph/render/graphviz_render.hpp"
#include "core/project/corbel.hpp"
#include "core/project/paths.hpp"
#include "engine/events.hpp"
#include "engine/file_refresh.hpp"
#include "engine/log_targets.hpp"
#include "engine/reference_accounts.hpp"

namespace corbel::engine {

namespace {

// Seconds since `start` as a single-precision value, for the one-decimal log texts.
float seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
}

// Fails when `selection` names a connector that the project does not have, listing the
// project's connectors, so that a typo never passes as an empty fetch.
void check_selection(const std::vector<std::string>& selection,
                     const core::project::ConnectorMap& connectors) {
  std::vector<std::string> unknown;
  for (const auto& name : selection) {
    if (!connectors.contains(name) &&
        std::find(unknown.begin(), unknown.end(), name) == unknown.end()) {
      unknown.push_back(name);
    }
  }
  if (unknown.empty()) return;
  std::vector<std::string> known;
  for (const auto& entry : connectors) known.push_back(entry.first);
  throw Error(fmt::format("no connector called {} in this project; {}", fmt::join(unknown, ", "),
                          known.empty()
                              ? std::string("it has no connectors")
                              : fmt::format("its connectors are {}", fmt::join(known, ", "))));
}

// The last saved graph's parts, or none when there is no graph file. Throws when the graph file
// cannot be read.
std::shared_ptr<const SavedGraphParts> last_saved_graph(const std::filesystem::path& project_dir) {
  const auto graph = core::project::read_saved_graph(project_dir);
  if (!graph) return nullptr;
  return std::make_shared<const SavedGraphParts>(saved_graph_parts(*graph));
}

// What the graph build takes from before the fetch: the last saved graph's parts and the
// identities of the user files checked against them. Neither depends on what the connectors
// return, so they are gathered on a thread of their own while the connectors read; what they say
// is told, and their error thrown, when the build takes them, as if they had been gathered then.
struct BuildInputs {
  std::shared_ptr<const SavedGraphParts> last;
  // Why the graph file could not be read; the fetch goes on without it.
  std::optional<std::string> unreadable;
  core::translate::IdentityTable identities;
  std::exception_ptr identities_error;
};

BuildInputs gather_build_inputs(const core::project::Corbel& project,
                                std::shared_ptr<const SavedGraphParts> handed_over) {
  BuildInputs inputs;
  if (handed_over) {
    inputs.last = std::move(handed_over);
  } else {
    try {
      inputs.last = last_saved_graph(project.project_dir);
    } catch (const std::exception& e) {
      inputs.unreadable = e.what();
    }
  }
  try {
    inputs.identities = core::config::users::configured_user_identities(
        project, inputs.last ? &inputs.last->translator : nullptr);
  } catch (...) {
    inputs.identities_error = std::current_exception();
  }
  return inputs;
}

}  // namespace

SavedGraphParts saved_graph_parts(const core::graph::AccessGraph& graph) {
  SavedGraphParts parts{.translator = graph.translator(), .asset_ids = {}};
  for (const auto& [id, index] : graph.store().node_ids.assets) parts.asset_ids.insert(id);
  return parts;
}

void FetchHooks::connector_started(const std::string&) {}
void FetchHooks::connector_fetched(const std::string&) {}
void FetchHooks::graph_started() {}
void FetchHooks::graph_saved() {}
void FetchHooks::fetch_ended() {}

FetchHooks& no_fetch_hooks() {
  static FetchHooks hooks;
  return hooks;
}

FetchOutcome fetch(const core::project::Corbel& project, const FetchOptions& options,
                   diagnostics::Sink& sink, FetchHooks& hooks) {
  struct Ended {
    FetchHooks& hooks;
    ~Ended() { hooks.fetch_ended(); }
  } ended{hooks};
  FetchOutcome outcome;
  // The connectors this fetch reads, when it reads only some: the refresh never takes the
  // accounts or assets of the others out of their files.
  std::optional<std::set<std::string>> fetched_connectors;
  if (options.connectors) {
    check_selection(*options.connectors, project.connectors);
    fetched_connectors.emplace(options.connectors->begin(), options.connectors->end());
  }

  // Started before the connectors read and taken by the graph build; a fetch that fails first
  // waits for it and drops it.
  auto pending_inputs =
      std::async(std::launch::async, [&project, handed_over = options.last_saved] {
        return gather_build_inputs(project, handed_over);
      });

  core::graph::FetchedConnectorData fetched;
  std::vector<std::string> incomplete;  // "<n> reads of <connector>" for each incomplete fetch
  std::vector<core::connectors::StagedFile> staged;  // the connectors' files, written last
  for (const auto& [name, connector] : project.connectors) {
    if (fetched_connectors && !fetched_connectors->contains(name)) continue;
    hooks.connector_started(name);
    auto data =
        with_context(fmt::format("could not read the connector {}; the last graph was kept", name),
                     [&] { return connector->get_data(); });
    staged.insert(staged.end(), std::make_move_iterator(data.staged_files.begin()),
                  std::make_move_iterator(data.staged_files.end()));
    data.staged_files.clear();
    if (data.failed_reads > 0) {
      incomplete.push_back(fmt::format("{} {} of {}", data.failed_reads,
                                       data.failed_reads == 1 ? "read" : "reads", name));
    }
    fetched.emplace_back(std::move(data), name);
    outcome.connectors.push_back(name);
    hooks.connector_fetched(name);
  }

  // A fetch that did not read everything changes nothing: the last graph stays as it was.
  if (!incomplete.empty()) {
    throw Error(fmt::format(
        "the fetch was incomplete: {} failed (see the errors above); the last graph was kept",
        fmt::join(incomplete, ", ")));
  }

  hooks.graph_started();
  const auto references = match_reference_accounts(fetched, project.types());

  diagnostics::Step build_step(sink, "new graph");
  // The user files are checked against the graph the last fetch saved, as it was before this
  // fetch; without one, only the rules that need no graph are checked.
  auto inputs = pending_inputs.get();
  if (inputs.unreadable)
    events::emit(sink, events::LastGraphUnreadable{.reason = *inputs.unreadable});
  if (inputs.identities_error) std::rethrow_exception(inputs.identities_error);
  const auto& last = inputs.last;
  outcome.graph =
      core::graph::build::from_connector_data(std::move(fetched), inputs.identities, sink);
  build_step.done();
  std::map<std::string, std::string> types;
  for (const auto& [name, entry] : project.config.connectors) types.emplace(name, entry.type);
  warn_about_unreached_references(references, outcome.graph, types, project.types(), sink);

  // The connectors' files go into place together with the graph, once everything has succeeded:
  // each is written to a temporary file first, so a failure up to the graph's save leaves every
  // file as it was.
  // No write follows a link out of the project (.data linked elsewhere is refused).
  const fs::ConfinedDir project_files(project.project_dir);
  std::vector<std::unique_ptr<fs::AtomicFileWriter>> staged_writers;
  for (const auto& file : staged) {
    staged_writers.push_back(
        std::make_unique<fs::AtomicFileWriter>(project_files.make_dirs_for(file.path)));
    staged_writers.back()->write(file.content);
  }
  diagnostics::Step save_step(sink, "serialize graph");
  core::graph::file::write_graph_file(
      outcome.graph, project_files.make_dirs_for(core::project::graph_file(project.project_dir)));
  save_step.done();
  for (auto& writer : staged_writers) writer->commit();
  hooks.graph_saved();

  if (options.svg_path) {
    events::emit(sink, events::GraphVisualizing{});
    auto start = std::chrono::steady_clock::now();
    // Inside the project and readable by its owner only: the SVG shows the whole access graph.
    with_context("failed to visualize", [&] {
      project_files.write_file(*options.svg_path, core::graph::render::visualize(outcome.graph),
                               fs::Durability::Synced, 0600);
    });
    events::emit(sink,
                 events::GraphVisualized{
                     .path = std::filesystem::path(*options.svg_path).lexically_normal().string(),
                     .seconds = seconds_since(start)});
    outcome.visualized = true;
  } else {
    logging::debug(log_targets::kCorbelLib, "Skipping visualization.");
  }

  // A bootstrapped project gets its asset and user files brought in step with the graph just
  // saved. The fetch has read everything by now: an incomplete one ended above, before any file
  // could be deleted on its account.
  if (!first_bootstrapped_path(project.project_dir)) return outcome;
  refresh_files_after_fetch(project, outcome.graph, sink, fetched_connectors,
                            last ? &last->asset_ids : nullptr);
  outcome.files_refreshed = true;
  return outcome;
}

core::graph::AccessGraph with_project_tags(core::graph::AccessGraph graph,
                                           const core::project::Corbel& project,
                                           diagnostics::Sink& sink) {
  core::project::add_project_tags(graph, project.project_dir, sink);
  return graph;
}

}  // namespace corbel::engine
