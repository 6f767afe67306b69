#include "cli/commands/rename.hpp"

namespace corbel::cli {

CommandSpec Rename::definition() {
  return command_spec(
      kName, "Rename a group or user across all the configuration files",
      {node_type_arg(),
       positional_arg("old", "OLD", "the name of the user or group that will be updated", true),
       positional_arg("new", "NEW", "the new name of that user or group", true)});
}

Rename Rename::from_matches(const ArgMatches& matches) {
  return Rename{.node_type = node_type_of(matches),
                .old = required_value(matches, "old"),
                .new_ = required_value(matches, "new")};
}

usage_stats::UsageEvent Rename::usage_event(const StartupConfig&) const {
  return usage_stats::InvokedRename{.node_type = node_type};
}

void Rename::run(const CommandContext&) const { not_yet_built(kName); }

}  // namespace corbel::cli
