#pragma once
// `corbel add`: adding connectors to an existing project through the guided flow of `new`.

#include <string_view>

#include "cli/commands/command.hpp"

namespace corbel::cli::commands {

struct Add {
  static constexpr std::string_view kName = "add";
  // Runs alone on its project (see dispatch).
  static constexpr bool kChangesProject = true;
  static CommandSpec definition();
  static Add from_matches(const ArgMatches& matches);

  usage_stats::UsageEvent usage_event(const StartupConfig& config) const;
  // The guided questions for more connectors, then both files rewritten.
  void run(const CommandContext& context) const;

  bool operator==(const Add&) const = default;
};

}  // namespace corbel::cli::commands
