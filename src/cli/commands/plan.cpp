#include "cli/commands/plan.hpp"

#include <iostream>
#include <vector>

#include "cli/commands/fetch.hpp"
#include "cli/diff_report.hpp"
#include "cli/project_loading.hpp"

namespace corbel::cli {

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
  if (fetch) {
    fetch_first(context, "Fetching data before plan");
  } else {
    std::cout << "Generating plan based off existing data. Run `corbel plan -f` to fetch before "
                 "generating the plan.\n";
  }
  auto project = load_project_or_hint(context.project_dir, context.reporter);
  const auto local = prepare_local_diffs(project);
  if (local.empty()) {
    std::cout << "No changes found\n";
    return;
  }
  // Every plan is made before anything is printed.
  std::map<std::string, std::vector<std::string>> plans;
  for (const auto& [connector, diffs] : local) {
    plans.emplace(connector, connector_of(project, connector).plan_changes(diffs));
  }
  for (const auto& [connector, changes] : plans) {
    std::cout << connector << ":\n";
    if (changes.empty()) {
      std::cout << "  No changes planned\n\n";
      continue;
    }
    for (const auto& change : changes) std::cout << indent_plan_text(change) << "\n\n";
    std::cout << "\n\n";
  }
  std::cout.flush();
}

}  // namespace corbel::cli
