#include "cli/commands/plan.hpp"

#include <iostream>
#include <utility>

#include "cli/project/project_loading.hpp"
#include "cli/render/fetch_progress.hpp"
#include "cli/render/plan_report.hpp"
#include "common/kept_to_exit.hpp"
#include "engine/graph_source.hpp"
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
  if (!fetch) std::cout << render::plan_without_fetch_text();
  // A plan without a fetch reads the credentials only for a connector whose plan needs them.
  const auto project = fetch ? load_project(context.project_dir, context.sink)
                             : load_project_or_hint(context.project_dir, context.sink,
                                                    CredentialsOnOpen::WhenNeeded);
  render::ConsoleGraphHooks hooks(render::FetchFirstFor::Plan);
  auto diff = engine::diff(project, engine::fetched_or_saved(fetch), context.sink, hooks);
  std::cout << render::plan_report(engine::plan(project, engine::local_diffs(diff)));
  std::cout.flush();
  keep_to_exit(std::move(diff));
}

}  // namespace corbel::cli::commands
