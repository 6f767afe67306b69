#include "cli/commands/bootstrap.hpp"

#include <iostream>

#include "cli/project/project_loading.hpp"
#include "cli/render/fetch_progress.hpp"
#include "cli/render/project_text.hpp"
#include "engine/bootstrap.hpp"
#include "engine/graph_source.hpp"

namespace corbel::cli::commands {

namespace {

// The lines of a bootstrap on standard output, as its steps happen.
class BootstrapLines final : public engine::BootstrapHooks {
 public:
  void removed(engine::RemovedConfiguration what) override {
    std::cout << render::removed_configuration_text(what);
  }
  void configuration_written() override {
    std::cout << render::bootstrapped_text();
    std::cout.flush();
  }
};

}  // namespace

CommandSpec Bootstrap::definition() {
  return command_spec(kName, "Fetch and build out initial configuration files for a project",
                      {flag_arg("no_fetch", 'n', "no-fetch",
                                "Don't fetch the current configuration before generating the "
                                "configuration files"),
                       flag_arg("overwrite", 'o', "overwrite", "Overwrite files if they exists")});
}

Bootstrap Bootstrap::from_matches(const ArgMatches& matches) {
  return Bootstrap{.no_fetch = required_flag(matches, "no_fetch"),
                   .overwrite = required_flag(matches, "overwrite")};
}

usage_stats::UsageEvent Bootstrap::usage_event(const StartupConfig&) const {
  return usage_stats::InvokedBootstrap{.no_fetch = no_fetch, .overwrite = overwrite};
}

void Bootstrap::run(const CommandContext& context) const {
  const auto project = no_fetch ? load_project_or_hint(context.project_dir, context.sink)
                                : load_project(context.project_dir, context.sink);
  render::ConsoleGraphHooks hooks(render::FetchFirstFor::Bootstrap);
  const auto graph =
      engine::open_graph(project, engine::fetched_or_saved(!no_fetch), context.sink, hooks);
  BootstrapLines lines;
  engine::bootstrap(project, graph, {.overwrite = overwrite}, context.sink, lines);
}

}  // namespace corbel::cli::commands
