#include "cli/commands/subgraph.hpp"

#include <boost/uuid/string_generator.hpp>
#include <iostream>

#include "cli/project_loading.hpp"
#include "common/error.hpp"
#include "core/graph/subgraph.hpp"

namespace corbel::cli {

namespace {

// The id as a UUID, in the usual hyphenated form (braces and a "urn:uuid:" prefix are accepted).
core::access_graph::NodeId parse_node_id(const std::string& id) {
  try {
    std::string text = id;
    if (text.rfind("urn:uuid:", 0) == 0) text = text.substr(9);
    return boost::uuids::string_generator()(text);
  } catch (const std::exception& e) {
    throw Error("invalid node id \"" + id + "\": " + e.what());
  }
}

}  // namespace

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
  auto project = load_project(context.project_dir, context.reporter);
  const auto& graph = project.try_access_graph();
  auto node_id = parse_node_id(id);
  auto index = graph.get_untyped_index_from_id(node_id);
  if (!index) throw Error("unable to find the right node");
  auto extracted = graph.extract_graph(*index, static_cast<std::size_t>(depth));
  std::cout << core::access_graph::to_dot(extracted) << "\n";
  std::cout.flush();
}

}  // namespace corbel::cli
