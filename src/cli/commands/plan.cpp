#include "cli/commands/plan.hpp"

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

void Plan::run(const CommandContext&) const { not_yet_built(kName); }

}  // namespace corbel::cli
