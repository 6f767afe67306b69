#pragma once
// Everything in which the project files differ from the access graph of the last fetch: group,
// user, default-policy and policy changes. The one entry point of diff, plan and apply.

#include <vector>

#include "core/config/users/groups_config.hpp"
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

// The asset side of the global diff: what get_policy_diffs and get_default_policy_diffs give,
// from one reading of the asset files and one walk over the graph's policies. Errors: those of
// get_config_policy_states, then those of get_env_policy_states.
struct AssetSideDiffs {
  std::vector<translate::PolicyDiff> policies;
  std::vector<translate::DefaultPolicyDiff> default_policies;
};
AssetSideDiffs get_asset_side_diffs(const project::Corbel& corbel,
                                    const users::GroupConfig& groups);

}  // namespace corbel::core::config::diff
