#pragma once
// `corbel dev`: watching the configuration files and keeping their YAML schema up to date.

#include <string_view>

#include "cli/commands/command.hpp"

namespace corbel::cli::commands {

struct Dev {
  static constexpr std::string_view kName = "dev";
  static CommandSpec definition();
  static Dev from_matches(const ArgMatches& matches);

  usage_stats::UsageEvent usage_event(const StartupConfig& config) const;
  // Keeps .schema/config.json in step with the users and groups files until interrupted.
  void run(const CommandContext& context) const;

  bool operator==(const Dev&) const = default;
};

}  // namespace corbel::cli::commands
