#pragma once
// `corbel apply`: carrying out the planned changes on the platforms.

#include <string_view>

#include "cli/commands/command.hpp"

namespace corbel::cli::commands {

struct Apply {
  static constexpr std::string_view kName = "apply";
  // Runs alone on its project (see dispatch).
  static constexpr bool kChangesProject = true;
  static CommandSpec definition();
  static Apply from_matches(const ArgMatches& matches);

  bool no_fetch = false;

  usage_stats::UsageEvent usage_event(const StartupConfig& config) const;
  void run(const CommandContext& context) const;

  bool operator==(const Apply&) const = default;
};

}  // namespace corbel::cli::commands
