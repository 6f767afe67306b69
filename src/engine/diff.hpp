#pragma once
// The diff: everything in which the project files differ from the access graph of the last
// fetch, and each connector's share of it in the connector's own names.

#include <map>
#include <string>

#include "core/connectors/local_connector_diffs.hpp"
#include "core/project/corbel.hpp"
#include "core/translate/global_diff_records.hpp"

namespace corbel::engine {

// The user, group, policy and default-policy changes of the project against its saved graph.
using DiffOutcome = core::translate::GlobalDiffs;

// Each connector's share of a diff in the connector's own names; a connector appears only when
// some change concerns it. Ordered by connector name (bytes), so that plan and apply handle the
// connectors in the same order on every run.
using LocalDiffs = std::map<std::string, core::connectors::LocalConnectorDiffs>;

// Validates the groups file, the user files and the asset files on the way; the first error ends
// it unchanged. Moves the users of the project's graph to the identities of the user files (in
// memory only), so the rest of the workflow sees the graph as changed. Errors: no graph ("unable
// to find an existing access graph; try running `corbel fetch`"), or the files' own errors.
DiffOutcome diff(core::project::Corbel& project);

// `diffs` cut per connector and translated through the project's graph.
LocalDiffs local_diffs(const core::project::Corbel& project, const DiffOutcome& diffs);

// The project's diff, cut per connector and translated: `local_diffs(project, diff(project))`.
LocalDiffs local_diffs(core::project::Corbel& project);

}  // namespace corbel::engine
