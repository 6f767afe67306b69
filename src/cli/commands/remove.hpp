#pragma once
// `corbel remove`: removing the references to a group or user from the configuration files.

#include <string>
#include <string_view>

#include "cli/commands/command.hpp"

namespace corbel::cli::commands {

struct Remove {
  static constexpr std::string_view kName = "remove";
  // Runs alone on its project (see dispatch).
  static constexpr bool kChangesProject = true;
  static CommandSpec definition();
  static Remove from_matches(const ArgMatches& matches);

  RemoveOrModifyNodeType node_type = RemoveOrModifyNodeType::Group;
  std::string name;

  usage_stats::UsageEvent usage_event(const StartupConfig& config) const;
  void run(const CommandContext& context) const;

  bool operator==(const Remove&) const = default;
};

}  // namespace corbel::cli::commands
