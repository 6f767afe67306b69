#pragma once
// `corbel fetch`: reads every selected connector, builds the access graph of what they returned
// and saves it as the project's graph file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"

namespace corbel::cli {

// The SVG rendering written by `fetch --visualize`.
inline constexpr const char* kGraphSvgPath = "/tmp/graph.svg";

struct Fetch {
  static constexpr std::string_view kName = "fetch";
  static CommandSpec definition();
  static Fetch from_matches(const ArgMatches& matches);

  bool visualize = false;
  std::optional<std::vector<std::string>> connectors;  // absent without -c/--connectors

  // Lists the type of every connector of the start-up configuration.
  usage_stats::UsageEvent usage_event(const StartupConfig& config) const;
  // Fetches the selected connectors (all without `connectors`), builds the access graph, saves it
  // to the project's graph file and, with `visualize`, renders it to SVG. A fetch with failed
  // reads still saves the graph, then fails.
  void run(const CommandContext& context) const;

  bool operator==(const Fetch&) const = default;
};

}  // namespace corbel::cli
