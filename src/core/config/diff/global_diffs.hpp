#pragma once
// Everything in which the project files differ from an access graph: group, user, default-policy
// and policy changes. The one entry point of diff, plan and apply.

#include <filesystem>
#include <map>
#include <vector>

#include "core/config/diff/files_ahead.hpp"
#include "core/config/users/group_nodes.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/graph/access_graph.hpp"
#include "core/translate/global_diff_types.hpp"

namespace corbel::core::project {
class Corbel;
}

namespace corbel::core::config::diff {

using translate::GlobalDiffs;

// What every step of one diff reads, gathered once: the graph the files are compared with, the
// validated groups file, each connector's capabilities (asked once per connector), the
// connectors that write groups and the group nodes each configured group stands for.
struct DiffInputs {
  const graph::AccessGraph& graph;
  users::GroupConfig groups;
  users::CapabilitiesByConnector capabilities;
  users::GroupConnectors group_connectors;
  users::NodesPerGroup nodes_per_group;
  // Where the project's files are (Corbel::project_dir).
  std::filesystem::path project_dir;
  // The files listed and parsed before, if any; else the steps list them.
  ProjectFilesAhead* ahead = nullptr;
};

// Errors: the groups file's validation error (against `graph`).
DiffInputs gather_diff_inputs(const project::Corbel& corbel, const graph::AccessGraph& graph);

// The diffs of the project files against a graph, and that graph as the diffs see it.
struct ProjectDiff {
  GlobalDiffs diffs;
  // The graph with its users moved to the identities of the user files: what the diffs were
  // computed against, and what their changes are translated through.
  graph::AccessGraph graph;
};

// Validates the groups file, the user files and the asset files on the way and returns the first
// error unchanged, with no partial result. Moves the users of `graph` to the identities of the
// user files first, so that every later step sees the graph as changed (the graph file is not
// rewritten); then compares the files with that graph. What the reading of the files says goes to
// `sink`. With `ahead`, the files are those it listed.
ProjectDiff diff_project_files(const project::Corbel& corbel, graph::AccessGraph graph,
                               diagnostics::Sink& sink = diagnostics::silent(),
                               ProjectFilesAhead* ahead = nullptr);

// The asset side of the global diff: what get_policy_diffs and get_default_policy_diffs give,
// from one reading of the asset files and one walk over the graph's policies. Errors: those of
// get_config_policy_states, then those of get_env_policy_states. The graph's side is built on
// another thread while the files are read.
struct AssetSideDiffs {
  std::vector<translate::PolicyDiff> policies;
  std::vector<translate::DefaultPolicyDiff> default_policies;
};
AssetSideDiffs get_asset_side_diffs(const DiffInputs& inputs,
                                    diagnostics::Sink& sink = diagnostics::silent());

}  // namespace corbel::core::config::diff
