#pragma once
// `corbel explore`: the exploration web UI.

#include <optional>
#include <string>
#include <string_view>

#include "cli/commands/command.hpp"

namespace corbel::cli::commands {

struct Explore {
  static constexpr std::string_view kName = "explore";
  static CommandSpec definition();
  static Explore from_matches(const ArgMatches& matches);

  bool fetch = false;
  std::optional<std::string> bind;  // interpreted when the server binds

  usage_stats::UsageEvent usage_event(const StartupConfig& config) const;
  // With `fetch`, fetches first; then serves the saved access graph until the process ends (see
  // explore/server.hpp). Returns only when no port could be bound.
  void run(const CommandContext& context) const;

  bool operator==(const Explore&) const = default;
};

}  // namespace corbel::cli::commands
