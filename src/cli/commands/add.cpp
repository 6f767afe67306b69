#include "cli/commands/add.hpp"

#include "cli/new/inquiry.hpp"

namespace corbel::cli {

CommandSpec Add::definition() {
  return command_spec(
      kName, "Add connectors to an existing Corbel project via a similar flow to `corbel new`");
}

Add Add::from_matches(const ArgMatches&) { return Add{}; }

usage_stats::UsageEvent Add::usage_event(const StartupConfig&) const {
  return usage_stats::InvokedAdd{};
}

void Add::run(const CommandContext&) const { setup::add_connectors(); }

}  // namespace corbel::cli
