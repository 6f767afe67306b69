/*
 * Loads the access graph saved for a project and answers queries about the connectors of an open
 * one. Loading reads the graph file first and then adds the tags, which are read from their own
 * file on each load. An absent graph file is an error for the full load, while an absent tags file
 * just ends the tags step. The capability queries ask the connectors on each call and store
 * nothing.
 */
#include "core/project/corbel.hpp"

#include <fmt/format.h>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/logging.hpp"
#include "core/graph/build/graph_build.hpp"
#include "core/graph/file/graph_file.hpp"
#include "core/model/log_targets.hpp"
#include "core/project/paths.hpp"

namespace corbel::core::project {

std::optional<graph::AccessGraph> read_saved_graph(const std::filesystem::path& project_dir) {
  const auto path = graph_file(project_dir);
  std::error_code ec;
  // Only a definite absence gives none. If the test itself fails, for instance because a parent
  // directory may not be searched, `ec` is set and the read below goes ahead, so its error is
  // reported instead of a missing graph.
  if (!std::filesystem::exists(path, ec) && !ec) {
    logging::debug(log_targets::kProjectHandle, "no access graph at {}", path.string());
    return std::nullopt;
  }
  try {
    return graph::file::read_graph_file(path, project_dir);
  } catch (const std::exception& e) {
    throw Error(
        fmt::format("unable to read the access graph file {}: {}", path.string(), error_text(e)));
  }
}

void add_project_tags(graph::AccessGraph& graph, const std::filesystem::path& project_dir,
                      diagnostics::Sink& sink) {
  auto tags_path = tags_file(project_dir);
  std::error_code ec;
  if (!std::filesystem::exists(tags_path, ec)) {
    logging::debug(log_targets::kProjectHandle, "No tags file found. Skipping ingestion.");
    return;
  }
  logging::debug(log_targets::kProjectHandle, "Getting tags from config.");
  std::string text;
  try {
    text = fs::read_file_below(project_dir, tags_path);
  } catch (const std::exception& e) {
    throw Error("found tags file, but was unable to read " + tags_path.string() +
                "\nerror: " + e.what());
  }
  try {
    graph::build::add_tags(graph, text, sink);
  } catch (const std::exception& e) {
    rethrow_with_prefix(e, tags_file(working_directory()).string() + ": ");
  }
}

graph::AccessGraph load_saved_graph(const std::filesystem::path& project_dir,
                                    diagnostics::Sink& sink) {
  std::optional<graph::AccessGraph> graph;
  try {
    graph = read_saved_graph(project_dir);
  } catch (const std::exception& e) {
    // The advice is added here, so direct callers of `read_saved_graph` get the message without
    // it.
    throw Error(std::string(e.what()) + "; `corbel fetch` writes a new one");
  }
  if (!graph) throw Error("unable to find an existing access graph; try running `corbel fetch`");
  add_project_tags(*graph, project_dir, sink);
  // `*graph` is not a plain local name, so without the move the return would copy the whole graph.
  return std::move(*graph);
}

std::map<ConnectorNamespace, connectors::ConnectorCapabilities> Corbel::connector_capabilities()
    const {
  std::map<ConnectorNamespace, connectors::ConnectorCapabilities> out;
  for (const auto& [name, connector] : connectors) {
    out.emplace(name, connector->get_connector_capabilities());
  }
  return out;
}

std::map<ConnectorNamespace, std::map<std::string, std::set<std::string>>>
Corbel::connector_capability_maps() const {
  std::map<ConnectorNamespace, std::map<std::string, std::set<std::string>>> out;
  for (const auto& [name, capabilities] : connector_capabilities()) {
    // Makes the entry even when the connector has no asset types, so it still appears, with an
    // empty map.
    auto& types = out[name];
    for (const auto& [asset_type, privileges] : capabilities.asset_privileges) {
      types[asset_type] = std::set<std::string>(privileges.begin(), privileges.end());
    }
  }
  return out;
}

const connectors::ConnectorTypeTable& Corbel::types() const {
  // Static, so that the returned reference stays valid after the call when no table was set.
  static const connectors::ConnectorTypeTable none;
  return connector_types ? *connector_types : none;
}

}  // namespace corbel::core::project
