#include "cli/commands/add.hpp"

#include <iostream>

#include "cli/setup/inquiry.hpp"
#include "engine/add_connectors.hpp"

namespace corbel::cli::commands {

CommandSpec Add::definition() {
  return command_spec(
      kName, "Add connectors to an existing Corbel project via a similar flow to `corbel new`");
}

Add Add::from_matches(const ArgMatches&) { return Add{}; }

usage_stats::UsageEvent Add::usage_event(const StartupConfig&) const {
  return usage_stats::InvokedAdd{};
}

void Add::run(const CommandContext&) const {
  const setup::AddAnswers answers = setup::add_connectors_inquiry();
  engine::add_connectors(answers.setup, answers.files);
  std::cout << "\n\nSuccessfully added connectors to your project!\n"
            << "To get started, run the following command:\n\n"
            << "\t$ corbel bootstrap\n\n\n";
  std::cout.flush();
}

}  // namespace corbel::cli::commands
