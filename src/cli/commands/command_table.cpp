#include "cli/commands/command_table.hpp"

#include <optional>
#include <string>

namespace corbel::cli::commands {

std::vector<CommandSpec> command_definitions() {
  std::vector<CommandSpec> definitions;
  command_table::for_each_command(
      [&]<class C>(std::type_identity<C>) { definitions.push_back(C::definition()); });
  return definitions;
}

CorbelCommand command_from_matches(std::string_view name, const ArgMatches& matches) {
  std::optional<CorbelCommand> command;
  command_table::for_each_command([&]<class C>(std::type_identity<C>) {
    if (!command && name == C::kName) {
      command.emplace(std::in_place_type<C>, C::from_matches(matches));
    }
  });
  if (!command)
    throw ArgConversionError{"The subcommand '" + std::string(name) + "' wasn't recognized"};
  return std::move(*command);
}

std::string_view TEST_command_name(const CorbelCommand& command) {
  return std::visit(
      [](const auto& c) -> std::string_view { return std::decay_t<decltype(c)>::kName; }, command);
}

usage_stats::UsageEvent usage_event_for(const CorbelCommand& command, const StartupConfig& config) {
  return std::visit([&](const auto& c) { return c.usage_event(config); }, command);
}

}  // namespace corbel::cli::commands
