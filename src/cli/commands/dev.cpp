#include "cli/commands/dev.hpp"

namespace corbel::cli {

CommandSpec Dev::definition() {
  return command_spec(kName,
                      "Watch config files for changes and update the YAML schema as needed to keep "
                      "validation working properly. It's recommended that you run this while "
                      "editing configuration files");
}

Dev Dev::from_matches(const ArgMatches&) { return Dev{}; }

usage_stats::UsageEvent Dev::usage_event(const StartupConfig&) const {
  return usage_stats::InvokedDev{};
}

void Dev::run(const CommandContext&) const { not_yet_built(kName); }

}  // namespace corbel::cli
