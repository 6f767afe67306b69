#include "cli/commands/fetch.hpp"

#include <chrono>
#include <memory>
#include <string>

#include "cli/log_targets.hpp"
#include "cli/project/project_loading.hpp"
#include "cli/render/fetch_text.hpp"
#include "common/console.hpp"
#include "common/logging.hpp"
#include "core/project/paths.hpp"

namespace corbel::cli::commands {

void SpinnerFetchHooks::connector_started(const std::string& name) {
  if (!notice_) notice_.emplace(render::fetch_interrupted_text(after_));
  start(render::connector_fetching_text(name));
}

void SpinnerFetchHooks::connector_fetched(const std::string& name) {
  finish(render::connector_fetched_text(name, seconds()));
}

void SpinnerFetchHooks::graph_started() { start(render::graph_building_text()); }

void SpinnerFetchHooks::graph_saved() {
  finish(render::graph_saved_text(seconds()));
  if (notice_) notice_->replace(render::refresh_interrupted_text());
}

void SpinnerFetchHooks::fetch_ended() { notice_.reset(); }

void SpinnerFetchHooks::start(const std::string& message) {
  spinner_ = console::new_spinner(message);
  start_ = std::chrono::steady_clock::now();
}

void SpinnerFetchHooks::finish(const std::string& message) {
  spinner_->finish_with_message(message);
  spinner_.reset();
}

float SpinnerFetchHooks::seconds() const {
  return std::chrono::duration<float>(std::chrono::steady_clock::now() - start_).count();
}

CommandSpec Fetch::definition() {
  ArgSpec visualize =
      flag_arg("visualize", '\0', "visualize", "Visualize the graph in an SVG file");
  visualize.hidden = true;
  ArgSpec connectors =
      option_arg("connectors", 'c', "connectors", "CONNECTORS", "Connectors to collect for");
  connectors.repeatable = true;
  connectors.value_delimiter = ',';
  return command_spec(kName, "Fetch metadata using an existing Corbel project",
                      {std::move(visualize), std::move(connectors)});
}

Fetch Fetch::from_matches(const ArgMatches& matches) {
  std::optional<std::vector<std::string>> connectors;
  if (const MatchedArg* given = matches.find("connectors")) connectors = given->values;
  return Fetch{.visualize = required_flag(matches, "visualize"),
               .connectors = std::move(connectors)};
}

usage_stats::UsageEvent Fetch::usage_event(const StartupConfig& config) const {
  usage_stats::InvokedFetch event;
  if (config) {
    for (const auto& [name, entry] : config->connectors)
      event.connector_types.push_back(entry.type);
  }
  return event;
}

void Fetch::run(const CommandContext& context) const {
  std::optional<std::string> svg_path;
  if (visualize) {
    svg_path = (core::project::data_dir(context.project_dir) / kGraphSvgFile).string();
  }
  const auto project = load_project(context.project_dir, context.sink);
  run_fetch(context, project, {.connectors = connectors, .svg_path = std::move(svg_path)});
}

engine::FetchOutcome run_fetch(const CommandContext& context, const core::project::Corbel& project,
                               const engine::FetchOptions& options) {
  SpinnerFetchHooks hooks;
  return engine::fetch(project, options, context.sink, hooks);
}

core::graph::AccessGraph fetch_first(const CommandContext& context,
                                     const core::project::Corbel& project,
                                     std::string_view notice) {
  logging::info(log_targets::kCorbelLib, "{}", notice);
  return engine::with_project_tags(run_fetch(context, project, {}).graph, project, context.sink);
}

}  // namespace corbel::cli::commands
