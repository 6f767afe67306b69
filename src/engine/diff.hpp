#pragma once
// The diff: everything in which the project files differ from an access graph, and each
// connector's share of it in the connector's own names.

#include <map>
#include <string>

#include "core/config/diff/global_diffs.hpp"
#include "core/connectors/local_connector_diffs.hpp"
#include "core/project/corbel.hpp"
#include "core/translate/global_diff_types.hpp"
#include "engine/graph_source.hpp"

namespace corbel::engine {

// The user, group, policy and default-policy changes of the project files against a graph, with
// that graph as the diffs see it (its users moved to the identities of the user files).
using DiffOutcome = core::config::diff::ProjectDiff;

// Each connector's share of a diff in the connector's own names; a connector appears only when
// some change concerns it. Ordered by connector name (bytes), so that plan and apply handle the
// connectors in the same order on every run.
using LocalDiffs = std::map<std::string, core::connectors::LocalConnectorDiffs>;

// Validates the groups file, the user files and the asset files on the way; the first error ends
// it unchanged. Compares them with `graph` once its users are moved to the identities of the user
// files, and returns the diffs with that graph. What the reading of the files says goes to `sink`.
// Errors: the files' own.
DiffOutcome diff(const core::project::Corbel& project, core::graph::AccessGraph graph,
                 diagnostics::Sink& sink);

// The diff against the graph opened from `source` (open_graph). The saved graph is read while the
// project files are listed and parsed on other threads; after a fetch, which may rewrite the
// files, they are read once it ends. Errors: open_graph's, then diff's.
DiffOutcome diff(const core::project::Corbel& project, GraphSource source, diagnostics::Sink& sink,
                 GraphHooks& hooks);

// The diffs cut per connector and translated through the graph they were computed against.
LocalDiffs local_diffs(const DiffOutcome& diff);

}  // namespace corbel::engine
