#pragma once
// `corbel plan`: the changes that would bring the platforms to the configuration.

#include <string_view>

#include "cli/commands/command.hpp"

namespace corbel::cli::commands {

struct Plan {
  static constexpr std::string_view kName = "plan";
  static CommandSpec definition();
  static Plan from_matches(const ArgMatches& matches);

  bool fetch = false;

  usage_stats::UsageEvent usage_event(const StartupConfig& config) const;
  void run(const CommandContext& context) const;

  bool operator==(const Plan&) const = default;
};

}  // namespace corbel::cli::commands
