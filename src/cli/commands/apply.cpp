#include "cli/commands/apply.hpp"

namespace corbel::cli {

CommandSpec Apply::definition() {
  return command_spec(kName, "Update the environment with the planned changes",
                      {flag_arg("no_fetch", 'n', "no-fetch",
                                "Don't fetch the current configurations before applying the "
                                "changes")});
}

Apply Apply::from_matches(const ArgMatches& matches) {
  return Apply{.no_fetch = required_flag(matches, "no_fetch")};
}

usage_stats::UsageEvent Apply::usage_event(const StartupConfig&) const {
  return usage_stats::InvokedApply{.no_fetch = no_fetch};
}

void Apply::run(const CommandContext&) const { not_yet_built(kName); }

}  // namespace corbel::cli
