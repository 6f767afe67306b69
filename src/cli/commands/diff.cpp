#include "cli/commands/diff.hpp"

#include <iostream>
#include <utility>

#include "cli/project/project_loading.hpp"
#include "cli/render/diff_report.hpp"
#include "cli/render/fetch_progress.hpp"
#include "common/kept_to_exit.hpp"
#include "engine/diff.hpp"
#include "engine/graph_source.hpp"

namespace corbel::cli::commands {

CommandSpec Diff::definition() {
  return command_spec(kName, "Diff the configuration and the current state of your environment",
                      {flag_arg("fetch", 'f', "fetch",
                                "Fetch the current configurations before generating the diff")});
}

Diff Diff::from_matches(const ArgMatches& matches) {
  return Diff{.fetch = required_flag(matches, "fetch")};
}

usage_stats::UsageEvent Diff::usage_event(const StartupConfig&) const {
  return usage_stats::InvokedDiff{.fetch = fetch};
}

void Diff::run(const CommandContext& context) const {
  if (!fetch) std::cout << render::diff_without_fetch_text();
  // Without a fetch the diff is made from the saved graph and the project files: no credentials
  // needed.
  const auto project = fetch ? load_project(context.project_dir, context.sink)
                             : load_project_or_hint(context.project_dir, context.sink,
                                                    CredentialsOnOpen::WhenNeeded);
  render::ConsoleGraphHooks hooks(render::FetchFirstFor::Diff);
  auto outcome = engine::diff(project, engine::fetched_or_saved(fetch), context.sink, hooks);
  std::cout << render::diff_report(outcome.diffs);
  std::cout.flush();
  keep_to_exit(std::move(outcome));
}

}  // namespace corbel::cli::commands
