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

void run_subgraph(const std::string& id, std::uint64_t depth) {
  auto project = load_project(".");
  const auto& graph = project.try_access_graph();
  auto node_id = parse_node_id(id);
  auto index = graph.get_untyped_index_from_id(node_id);
  if (!index) throw Error("unable to find the right node");
  auto extracted = graph.extract_graph(*index, static_cast<std::size_t>(depth));
  std::cout << core::access_graph::to_dot(extracted) << "\n";
  std::cout.flush();
}

}  // namespace corbel::cli
