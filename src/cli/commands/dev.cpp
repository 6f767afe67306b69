#include "cli/commands/dev.hpp"

#include "cli/commands/interrupt.hpp"
#include "cli/project/project_loading.hpp"
#include "engine/watch.hpp"

namespace corbel::cli::commands {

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

// Loads the project and watches its users and groups files until SIGINT or SIGTERM, or until
// neither can be watched; an interrupted watch ends like a finished one, with status 0.
void Dev::run(const CommandContext& context) const {
  const auto project = load_project(context.project_dir, context.sink);
  StopOnSignals signals;
  engine::watch_files(project, signals.token(), context.sink);
}

}  // namespace corbel::cli::commands
