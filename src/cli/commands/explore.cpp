#include "cli/commands/explore.hpp"

#include "cli/project/project_loading.hpp"
#include "cli/render/fetch_progress.hpp"
#include "engine/explore.hpp"
#include "engine/graph_source.hpp"
#include "explore/api/app.hpp"

namespace corbel::cli::commands {

CommandSpec Explore::definition() {
  return command_spec(
      kName, "Launch the exploration web UI",
      {flag_arg("fetch", 'f', "fetch", "Fetch the current configuration before launching the UI"),
       option_arg("bind", 'b', "bind", "BIND",
                  "Select the ip and port to bind the server to (e.g. 127.0.0.1:3000)")});
}

Explore Explore::from_matches(const ArgMatches& matches) {
  return Explore{.fetch = required_flag(matches, "fetch"), .bind = optional_value(matches, "bind")};
}

usage_stats::UsageEvent Explore::usage_event(const StartupConfig&) const {
  return usage_stats::InvokedExplore{};
}

void Explore::run(const CommandContext& context) const {
  const auto project = load_project(context.project_dir, context.sink);
  render::ConsoleGraphHooks hooks(render::FetchFirstFor::Explore);
  auto graph = engine::open_graph(project, engine::fetched_or_saved(fetch), context.sink, hooks);
  explore::serve_explore(engine::graph_for_explore(std::move(graph)), bind, context.sink);
}

}  // namespace corbel::cli::commands
