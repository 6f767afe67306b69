#pragma once
// `corbel rename`: renaming a group or user across the configuration files.

#include <string>
#include <string_view>

#include "cli/commands/command.hpp"

namespace corbel::cli::commands {

struct Rename {
  static constexpr std::string_view kName = "rename";
  // Runs alone on its project (see dispatch).
  static constexpr bool kChangesProject = true;
  static CommandSpec definition();
  static Rename from_matches(const ArgMatches& matches);

  RemoveOrModifyNodeType node_type = RemoveOrModifyNodeType::Group;
  std::string old;
  std::string new_;  // the new name (`new` is a keyword)

  usage_stats::UsageEvent usage_event(const StartupConfig& config) const;
  void run(const CommandContext& context) const;

  bool operator==(const Rename&) const = default;
};

}  // namespace corbel::cli::commands
