#pragma once
// `corbel bootstrap`: a fetch followed by the first configuration files of a project.

#include <string_view>

#include "cli/commands/command.hpp"

namespace corbel::cli::commands {

struct Bootstrap {
  static constexpr std::string_view kName = "bootstrap";
  // Runs alone on its project (see dispatch).
  static constexpr bool kChangesProject = true;
  static CommandSpec definition();
  static Bootstrap from_matches(const ArgMatches& matches);

  bool no_fetch = false;
  bool overwrite = false;

  usage_stats::UsageEvent usage_event(const StartupConfig& config) const;
  void run(const CommandContext& context) const;

  bool operator==(const Bootstrap&) const = default;
};

}  // namespace corbel::cli::commands
