#pragma once
// The open project: its directory, configuration, data directory and connectors, built once per
// command and handed down to every step of it. The access graph is a value beside it: the graph
// the last fetch saved (`load_saved_graph`) or the one a fetch has just built.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "common/diagnostics.hpp"
#include "core/connectors/connector.hpp"
#include "core/connectors/connector_types.hpp"
#include "core/graph/access_graph.hpp"
#include "core/project/corbel_config.hpp"

namespace corbel::core::project {

using ConnectorMap = std::map<ConnectorNamespace, std::unique_ptr<connectors::Connector>>;

class Corbel {
 public:
  Corbel() = default;
  Corbel(std::filesystem::path project_dir, CorbelConfig config, std::filesystem::path data_dir,
         ConnectorMap connectors)
      : project_dir(std::move(project_dir)),
        config(std::move(config)),
        data_dir(std::move(data_dir)),
        connectors(std::move(connectors)) {}

  // Each connector's capabilities, asked afresh.
  std::map<ConnectorNamespace, connectors::ConnectorCapabilities> connector_capabilities() const;
  // Each connector's asset types with the privilege names they allow.
  std::map<ConnectorNamespace, std::map<std::string, std::set<std::string>>>
  connector_capability_maps() const;
  // The connector-type table the connectors were built from (empty when none was given).
  const connectors::ConnectorTypeTable& types() const;

  // The project directory opened, where the project's files are read and written (empty: the
  // working directory).
  std::filesystem::path project_dir;
  CorbelConfig config;
  std::filesystem::path data_dir;
  ConnectorMap connectors;
  // The table behind types(); it outlives the handle.
  const connectors::ConnectorTypeTable* connector_types = nullptr;
};

// The graph file of the project at `project_dir`, or none when there is no such file. A file that
// exists and cannot be read (damaged, truncated, of another version, not permitted, behind a link
// out of the project) throws "unable to read the access graph file <path>: <reason>".
std::optional<graph::AccessGraph> read_saved_graph(const std::filesystem::path& project_dir);

// Adds the tags of `<project_dir>/tags/tags.yaml` to `graph` when that file exists, reporting the
// steps to `sink`. Errors: an unreadable tags file, or the tags step's error.
void add_project_tags(graph::AccessGraph& graph, const std::filesystem::path& project_dir,
                      diagnostics::Sink& sink = diagnostics::silent());

// The graph the last fetch of the project at `project_dir` saved, with the project's tags added.
// Errors: "unable to read the access graph file <path>: <reason>; `corbel fetch` writes a new
// one" when the file exists and could not be read; "unable to find an existing access graph; try
// running `corbel fetch`" when there is none; those of `add_project_tags`.
graph::AccessGraph load_saved_graph(const std::filesystem::path& project_dir,
                                    diagnostics::Sink& sink = diagnostics::silent());

}  // namespace corbel::core::project
