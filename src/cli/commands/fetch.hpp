#pragma once
// `corbel fetch`: reads every selected connector, builds the access graph of what they returned
// and saves it as the project's graph file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/command.hpp"

namespace corbel::cli::commands {

// The SVG rendering written by `fetch --visualize`, in the project's data directory.
inline constexpr const char* kGraphSvgFile = "graph.svg";

struct Fetch {
  static constexpr std::string_view kName = "fetch";
  // Runs alone on its project (see dispatch).
  static constexpr bool kChangesProject = true;
  static CommandSpec definition();
  static Fetch from_matches(const ArgMatches& matches);

  bool visualize = false;
  std::optional<std::vector<std::string>> connectors;  // absent without -c/--connectors

  // Lists the type of every connector of the start-up configuration.
  usage_stats::UsageEvent usage_event(const StartupConfig& config) const;
  // Fetches the selected connectors (all without `connectors`), builds the access graph, saves it
  // to the project's graph file and, with `visualize`, renders it to SVG; in a bootstrapped
  // project it then refreshes the asset and user files. A fetch with failed reads saves nothing
  // and fails, so the last graph and every project file stay as they were.
  void run(const CommandContext& context) const;

  bool operator==(const Fetch&) const = default;
};

}  // namespace corbel::cli::commands
