#pragma once
// `corbel new`: the guided creation of a project in a new directory.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/commands/command.hpp"

namespace corbel::cli::commands {

struct New {
  static constexpr std::string_view kName = "new";
  static CommandSpec definition();
  static New from_matches(const ArgMatches& matches);

  std::optional<std::string> project_name;
  std::optional<std::filesystem::path> from;
  bool overwrite = false;

  usage_stats::UsageEvent usage_event(const StartupConfig& config) const;
  // The project of an existing configuration file (--from), or of the guided questions.
  void run(const CommandContext& context) const;

  bool operator==(const New&) const = default;
};

}  // namespace corbel::cli::commands
