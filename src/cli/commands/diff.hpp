#pragma once
// `corbel diff`: the differences between the configuration and the platforms' current state.

#include <string_view>

#include "cli/commands/command.hpp"

namespace corbel::cli::commands {

struct Diff {
  static constexpr std::string_view kName = "diff";
  static CommandSpec definition();
  static Diff from_matches(const ArgMatches& matches);

  bool fetch = false;

  usage_stats::UsageEvent usage_event(const StartupConfig& config) const;
  void run(const CommandContext& context) const;

  bool operator==(const Diff&) const = default;
};

}  // namespace corbel::cli::commands
