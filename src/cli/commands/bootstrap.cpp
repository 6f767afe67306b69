#include "cli/commands/bootstrap.hpp"

namespace corbel::cli {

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

void Bootstrap::run(const CommandContext&) const { not_yet_built(kName); }

}  // namespace corbel::cli
