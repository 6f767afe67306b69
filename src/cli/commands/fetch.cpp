#include "cli/commands/fetch.hpp"

#include <string>

#include "cli/project/project_loading.hpp"
#include "cli/render/fetch_progress.hpp"
#include "common/kept_to_exit.hpp"
#include "core/project/paths.hpp"
#include "engine/fetch.hpp"

namespace corbel::cli::commands {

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
  render::SpinnerFetchHooks hooks;
  keep_to_exit(engine::fetch(project, {.connectors = connectors, .svg_path = std::move(svg_path)},
                            context.sink, hooks));
}

}  // namespace corbel::cli::commands
