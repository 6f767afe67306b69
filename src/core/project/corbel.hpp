#pragma once
// The open project: configuration, data directory, built connectors and, when a fetch has been
// done before, the access graph from the graph file with the project's tags added.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "common/diagnostics.hpp"
#include "core/connectors/connector.hpp"
#include "core/graph/access_graph.hpp"
#include "core/project/corbel_config.hpp"

namespace corbel::core::project {

using ConnectorMap = std::map<ConnectorNamespace, std::unique_ptr<connectors::Connector>>;

// Whether opening a project reads its last graph. A fetch builds a new graph and must not depend
// on the old one (nor on tags that name assets of the old one), so it opens without it.
enum class GraphOnOpen { Load, Skip };

class Corbel {
 public:
  // Opens the project at `project_dir`: loads its graph file (graph_file(project_dir)) when there
  // is one (a file that cannot be read is kept as `unreadable_graph`) and, with a graph, adds the
  // tags of
  // `<project_dir>/tags/tags.yaml` when that file exists, reporting the steps of adding them to
  // `sink`. Errors: an unreadable tags file, or the tags step's error.
  static Corbel open(const std::filesystem::path& project_dir, CorbelConfig config,
                     std::filesystem::path data_dir, ConnectorMap connectors,
                     diagnostics::Sink& sink = diagnostics::silent(),
                     GraphOnOpen graph = GraphOnOpen::Load);

  // The graph; or "unable to read the access graph file <path>: <reason>; `corbel fetch` writes a
  // new one" when the file exists and could not be read; or "unable to find an existing access
  // graph; try running `corbel fetch`" when there is none.
  const graph::AccessGraph& try_access_graph() const;
  graph::AccessGraph& try_access_graph();

  // Each connector's capabilities, asked afresh.
  std::map<ConnectorNamespace, connectors::ConnectorCapabilities> connector_capabilities() const;
  // Each connector's asset types with the privilege names they allow.
  std::map<ConnectorNamespace, std::map<std::string, std::set<std::string>>>
  connector_capability_maps() const;

  // The project directory opened, where the project's files are read and written (empty: the
  // working directory).
  std::filesystem::path project_dir;
  CorbelConfig config;
  std::filesystem::path data_dir;
  ConnectorMap connectors;
  std::optional<graph::AccessGraph> access_graph;
  // Why the graph file that exists could not be read (empty: read, or there is none).
  std::string unreadable_graph;
};

// The graph file at `path`, or none when there is no such file. A file that exists and cannot be
// read (damaged, truncated, of another version, not permitted) throws "unable to read the access
// graph file <path>: <reason>".
std::optional<graph::AccessGraph> read_saved_graph(const std::filesystem::path& path);

}  // namespace corbel::core::project
