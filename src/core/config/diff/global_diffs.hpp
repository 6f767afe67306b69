#pragma once
// Everything in which the project files differ from the access graph of the last fetch: group,
// user, default-policy and policy changes. The one entry point of diff, plan and apply.

#include <filesystem>
#include <map>
#include <vector>

#include "core/config/users/group_nodes.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/graph/access_graph.hpp"
#include "core/translate/global_diff_records.hpp"

namespace corbel::core::project {
class Corbel;
}

namespace corbel::core::config::diff {

using translate::GlobalDiffs;

// What every step of one diff reads, gathered once: the project's graph (which the identity step
// changes in memory), the validated groups file, each connector's capabilities (asked once per
// connector), the connectors that write groups and the group nodes each configured group stands
// for.
struct DiffInputs {
  graph::AccessGraph& graph;
  users::GroupConfig groups;
  users::CapabilitiesByConnector capabilities;
  users::GroupConnectors group_connectors;
  users::NodesPerGroup nodes_per_group;
  // Where the project's files are (Corbel::project_dir).
  std::filesystem::path project_dir;
};

// Errors, in this order: "unable to find an existing access graph; try running `corbel fetch`";
// the groups file's validation error.
DiffInputs gather_diff_inputs(project::Corbel& corbel);

// Validates the groups file, the user files and the asset files on the way and returns the first
// error unchanged, with no partial result. Moves the users of the loaded graph to the identities
// of the user files first (in memory only, the graph file is not rewritten), so that every later
// step, and the rest of the command, sees the graph as changed; then compares the files with
// that graph. Needs exclusive use of `corbel`.
GlobalDiffs move_graph_users_then_diff(project::Corbel& corbel);

// The asset side of the global diff: what get_policy_diffs and get_default_policy_diffs give,
// from one reading of the asset files and one walk over the graph's policies. Errors: those of
// get_config_policy_states, then those of get_env_policy_states.
struct AssetSideDiffs {
  std::vector<translate::PolicyDiff> policies;
  std::vector<translate::DefaultPolicyDiff> default_policies;
};
AssetSideDiffs get_asset_side_diffs(const DiffInputs& inputs);

}  // namespace corbel::core::config::diff
