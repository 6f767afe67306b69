#pragma once
// `corbel explore`: the exploration web UI.

#include <optional>
#include <string>
#include <string_view>

#include "cli/command.hpp"

namespace corbel::cli {

struct Explore {
  static constexpr std::string_view kName = "explore";
  static CommandSpec definition();
  static Explore from_matches(const ArgMatches& matches);

  bool fetch = false;
  std::optional<std::string> bind;  // interpreted when the server binds

  usage_stats::UsageEvent usage_event(const StartupConfig& config) const;
  // Not built yet.
  void run(const CommandContext& context) const;

  bool operator==(const Explore&) const = default;
};

}  // namespace corbel::cli
