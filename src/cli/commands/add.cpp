#include "cli/commands/add.hpp"

#include <iostream>

#include "cli/render/project_text.hpp"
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

void Add::run(const CommandContext& context) const {
  const setup::AddAnswers answers = setup::add_connectors_inquiry(context.sink);
  engine::add_connectors(answers.setup, answers.files);
  std::cout << render::connectors_added_text();
  std::cout.flush();
}

}  // namespace corbel::cli::commands
