#include "cli/commands/plan.hpp"

#include <iostream>

#include "cli/commands/fetch.hpp"
#include "cli/project/project_loading.hpp"
#include "cli/render/fetch_text.hpp"
#include "cli/render/plan_report.hpp"
#include "engine/plan.hpp"

namespace corbel::cli::commands {

CommandSpec Plan::definition() {
  return command_spec(kName, "Plan the changes needed to update the environment based on the diff",
                      {flag_arg("fetch", 'f', "fetch",
                                "Fetch the current configurations before generating the diff")});
}

Plan Plan::from_matches(const ArgMatches& matches) {
  return Plan{.fetch = required_flag(matches, "fetch")};
}

usage_stats::UsageEvent Plan::usage_event(const StartupConfig&) const {
  return usage_stats::InvokedPlan{.fetch = fetch};
}

void Plan::run(const CommandContext& context) const {
  engine::PlanOutcome outcome;
  if (fetch) {
    const auto project = load_project(context.project_dir, context.sink);
    auto graph =
        fetch_first(context, project, render::fetch_first_notice(render::FetchFirstFor::Plan));
    outcome = engine::plan(project, std::move(graph), context.sink);
  } else {
    std::cout << render::plan_without_fetch_text();
    // A plan without a fetch reads the credentials only for a connector whose plan needs them.
    const auto project =
        load_project_or_hint(context.project_dir, context.sink, CredentialsOnOpen::WhenNeeded);
    outcome = engine::plan(
        project, core::project::load_saved_graph(project.project_dir, context.sink), context.sink);
  }
  std::cout << render::plan_report(outcome);
  std::cout.flush();
}

}  // namespace corbel::cli::commands
