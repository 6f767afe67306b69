#pragma once
// Everything in which the project files differ from the access graph of the last fetch: group,
// user, default-policy and policy changes. The one entry point of diff, plan and apply.

#include "core/translate/global_diff_records.hpp"

namespace corbel::core::project {
class Corbel;
}

namespace corbel::core::config::diff {

using translate::GlobalDiffs;

// Validates the groups file, the user files and the asset files on the way and returns the first
// error unchanged, with no partial result. Moves the users of the loaded graph to the identities
// of the user files first (in memory only, the graph file is not rewritten), so that every later
// step, and the rest of the command, sees the graph as changed. Needs exclusive use of `corbel`.
GlobalDiffs get_global_diffs(project::Corbel& corbel);

}  // namespace corbel::core::config::diff
