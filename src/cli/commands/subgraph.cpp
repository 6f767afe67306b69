#include "cli/commands/subgraph.hpp"

#include <iostream>

#include "cli/project/project_loading.hpp"
#include "engine/graph_source.hpp"
#include "engine/subgraph.hpp"

namespace corbel::cli::commands {

CommandSpec Subgraph::definition() {
  ArgSpec id = option_arg("id", 'i', "id", "ID",
                          "the node_id to start with. Get this from the url of the explore web UI");
  id.required = true;
  ArgSpec depth =
      option_arg("depth", 'd', "depth", "DEPTH", "The depth of the subgraph to collect");
  depth.default_value = "1";
  depth.check = [](std::string_view value) -> std::optional<std::string> {
    std::string reason;
    if (parse_depth(value, &reason)) return std::nullopt;
    return reason;
  };
  return command_spec(kName, "Get the dot representation of a subgraph",
                      {std::move(id), std::move(depth)});
}

Subgraph Subgraph::from_matches(const ArgMatches& matches) {
  Subgraph out{.id = required_value(matches, "id")};
  const std::string depth = required_value(matches, "depth");
  std::string reason;
  std::optional<std::uint64_t> value = parse_depth(depth, &reason);
  if (!value) throw ArgConversionError{"invalid value '" + depth + "' for 'depth': " + reason};
  out.depth = *value;
  return out;
}

usage_stats::UsageEvent Subgraph::usage_event(const StartupConfig&) const {
  return usage_stats::InvokedSubgraph{.depth = depth};
}

void Subgraph::run(const CommandContext& context) const {
  // The subgraph comes from the saved graph alone: no credentials needed.
  const auto project =
      load_project(context.project_dir, context.sink, CredentialsOnOpen::WhenNeeded);
  const auto graph = engine::open_graph(project, engine::GraphSource::SavedGraph, context.sink);
  std::cout << engine::subgraph(graph, {.id = id, .depth = depth}).dot << "\n";
  std::cout.flush();
}

}  // namespace corbel::cli::commands
