#include "cli/commands/explore.hpp"

#include "cli/commands/fetch.hpp"
#include "cli/project/project_loading.hpp"
#include "cli/render/fetch_text.hpp"
#include "engine/explore.hpp"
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
  auto graph = fetch ? fetch_first(context, project,
                                   render::fetch_first_notice(render::FetchFirstFor::Explore))
                     : core::project::load_saved_graph(project.project_dir, context.sink);
  explore::serve_explore(engine::graph_for_explore(std::move(graph)), bind, context.sink);
}

}  // namespace corbel::cli::commands
