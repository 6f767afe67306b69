#include "cli/commands/remove.hpp"

namespace corbel::cli {

CommandSpec Remove::definition() {
  return command_spec(
      kName, "Remove references to a group or user across all the configuration files",
      {node_type_arg(),
       positional_arg("name", "NAME", "the name of the user or group that is being removed",
                      true)});
}

Remove Remove::from_matches(const ArgMatches& matches) {
  return Remove{.node_type = node_type_of(matches), .name = required_value(matches, "name")};
}

usage_stats::UsageEvent Remove::usage_event(const StartupConfig&) const {
  return usage_stats::InvokedRemove{.node_type = node_type};
}

void Remove::run(const CommandContext&) const { not_yet_built(kName); }

}  // namespace corbel::cli
