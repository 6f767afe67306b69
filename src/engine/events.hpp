#pragma once
// What the workflows of the commands say: steps that failed without ending the workflow, and what
// a fetch made besides the graph.

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "common/diagnostics.hpp"

namespace corbel::engine::events {

// The refresh of the asset files, or of the user files, after a fetch failed; the workflow went
// on. `reason` is the error's text.
struct FilesNotRefreshed {
  enum class Files { Assets, Users };
  Files files = Files::Assets;
  std::string reason;
  bool operator==(const FilesNotRefreshed&) const = default;
};

// A bootstrap could not write the groups file; it went on with the other files.
struct GroupsFileNotWritten {
  std::string reason;
  bool operator==(const GroupsFileNotWritten&) const = default;
};

// The graph file of the last fetch could not be read (`reason` names it): the user files are
// checked without it, and the fetch replaces it.
struct LastGraphUnreadable {
  std::string reason;
  bool operator==(const LastGraphUnreadable&) const = default;
};

// Fewer than half of the tables a references-only connector names are in the graph.
struct ReferencesMostlyOutsideGraph {
  std::string connector;
  // The connector's type; empty when unknown.
  std::string type;
  std::size_t tables = 0;
  std::size_t reached = 0;
  // The accounts the references name, and those of the graph's connectors.
  std::vector<std::string> reference_accounts;
  std::vector<std::string> graph_accounts;
  bool operator==(const ReferencesMostlyOutsideGraph&) const = default;
};

// The rendering of the new graph to SVG starts, and ended after `seconds` at `path`.
struct GraphVisualizing {
  bool operator==(const GraphVisualizing&) const = default;
};
struct GraphVisualized {
  std::string path;
  float seconds = 0;
  bool operator==(const GraphVisualized&) const = default;
};

// A new project's configuration file could not be created (`reason`); the rest of the project is
// made without it.
struct ConfigurationFileNotCreated {
  std::string path;
  std::string reason;
  bool operator==(const ConfigurationFileNotCreated&) const = default;
};

// A new project's credentials could not be added to the credentials file (`reason`).
struct CredentialsNotWritten {
  std::string reason;
  bool operator==(const CredentialsNotWritten&) const = default;
};

using Event = std::variant<FilesNotRefreshed, GroupsFileNotWritten, LastGraphUnreadable,
                           ReferencesMostlyOutsideGraph, GraphVisualizing, GraphVisualized,
                           ConfigurationFileNotCreated, CredentialsNotWritten>;

inline void emit(diagnostics::Sink& sink, Event event) {
  sink.event(diagnostics::Event(std::move(event)));
}

}  // namespace corbel::engine::events
