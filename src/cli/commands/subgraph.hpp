#pragma once
// `corbel subgraph`: the DOT text of a node's neighbourhood in the saved graph.

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/commands/command.hpp"

namespace corbel::cli::commands {

struct Subgraph {
  static constexpr std::string_view kName = "subgraph";
  static CommandSpec definition();
  static Subgraph from_matches(const ArgMatches& matches);

  std::string id;
  std::uint64_t depth = 1;

  usage_stats::UsageEvent usage_event(const StartupConfig& config) const;
  // Prints the DOT text of the neighbourhood of the node with id `id`, `depth` levels deep, on
  // standard output.
  void run(const CommandContext& context) const;

  bool operator==(const Subgraph&) const = default;
};

}  // namespace corbel::cli::commands
