#include "core/config/diff/global_diffs.hpp"

#include <future>

#include "core/config/assets/asset_config.hpp"
#include "core/config/assets/config_policy_states.hpp"
#include "core/config/assets/default_policy_diff.hpp"
#include "core/config/assets/policy_diff.hpp"
#include "core/config/assets/policy_states.hpp"
#include "core/config/users/group_diff.hpp"
#include "core/config/users/identity_diff.hpp"
#include "core/config/users/membership_diff.hpp"
#include "core/config/users/user_diff.hpp"
#include "core/config/users/users_config.hpp"
#include "core/project/corbel.hpp"

namespace corbel::core::config::diff {

namespace {

// The graph's policy states (assets::get_env_policy_states), built on another thread.
std::future<assets::PolicyStates> graph_policy_states(const graph::AccessGraph& graph);

// get_asset_side_diffs with the graph's side already under way.
AssetSideDiffs asset_side_diffs(const DiffInputs& inputs,
                                std::future<assets::PolicyStates>& env_side,
                                diagnostics::Sink& sink);

}  // namespace

DiffInputs gather_diff_inputs(const project::Corbel& corbel, const graph::AccessGraph& graph) {
  users::GroupConfig groups = users::get_validated_group_config(corbel, &graph);
  users::CapabilitiesByConnector capabilities = corbel.connector_capabilities();
  users::GroupConnectors group_connectors = users::group_connectors(capabilities);
  users::NodesPerGroup nodes = users::nodes_per_group(groups, group_connectors);
  return DiffInputs{.graph = graph,
                    .groups = std::move(groups),
                    .capabilities = std::move(capabilities),
                    .group_connectors = std::move(group_connectors),
                    .nodes_per_group = std::move(nodes),
                    .project_dir = corbel.project_dir};
}

ProjectDiff diff_project_files(const project::Corbel& corbel, graph::AccessGraph graph,
                               diagnostics::Sink& sink, ProjectFilesAhead* ahead) {
  // The steps run in a fixed order and the first error ends the call: an invalid groups file is
  // reported before the user files are read, an invalid user file before any diff is computed.
  DiffInputs inputs = gather_diff_inputs(corbel, graph);
  inputs.ahead = ahead;
  const users::UserConfig user_config =
      ahead
          ? users::get_validated_user_config(corbel, graph, inputs.groups, ahead->take_user_files())
          : users::get_validated_user_config(corbel, graph, inputs.groups);

  const users::UserIdentityDiffs identities = users::get_identity_diffs(graph, user_config);
  users::apply_identity_diffs_to_graph(graph, identities);
  // The graph no longer changes: the asset side, and the graph's policy states within it, are
  // built on other threads while the user side is diffed. The asset side's errors still come
  // after the user side's, when its result is taken.
  auto env_side = graph_policy_states(inputs.graph);
  auto asset_side_ahead = std::async(std::launch::async, [&inputs, &env_side, &sink] {
    return asset_side_diffs(inputs, env_side, sink);
  });

  const auto memberships = users::get_membership_diffs(
      inputs.graph, user_config, inputs.groups, inputs.nodes_per_group, inputs.group_connectors);

  GlobalDiffs result;
  result.users = users::combine_user_diffs(identities, memberships);
  result.groups = users::get_group_diffs(inputs.groups, inputs.graph, inputs.nodes_per_group,
                                         inputs.group_connectors);
  AssetSideDiffs asset_side = asset_side_ahead.get();
  result.policies = std::move(asset_side.policies);
  result.default_policies = std::move(asset_side.default_policies);
  return ProjectDiff{.diffs = std::move(result), .graph = std::move(graph)};
}

AssetSideDiffs get_asset_side_diffs(const DiffInputs& inputs, diagnostics::Sink& sink) {
  auto env_side = graph_policy_states(inputs.graph);
  return asset_side_diffs(inputs, env_side, sink);
}

namespace {

std::future<assets::PolicyStates> graph_policy_states(const graph::AccessGraph& graph) {
  return std::async(std::launch::async, [&graph] { return assets::get_env_policy_states(graph); });
}

AssetSideDiffs asset_side_diffs(const DiffInputs& inputs,
                                std::future<assets::PolicyStates>& env_side,
                                diagnostics::Sink& sink) {
  // The two diffs compare the same two sides; each side is built once for both. The graph's
  // side needs nothing of the files': it is built on another thread while they are read. Should
  // the files' side fail, its error comes first and the future's destructor waits for the thread.
  const assets::AssetLookup lookup(inputs.graph, inputs.capabilities);
  const assets::ConfigSide side =
      inputs.ahead
          ? assets::read_config_side(lookup, inputs.nodes_per_group, inputs.project_dir,
                                     inputs.ahead->take_asset_files(), sink)
          : assets::read_config_side(lookup, inputs.nodes_per_group, inputs.project_dir, sink);
  assets::refuse_assets_without_files(lookup, side.assets_with_files, inputs.project_dir);
  const assets::PolicyStates env = env_side.get();
  return AssetSideDiffs{.policies = assets::diff_policies(side.states, env),
                        .default_policies = assets::diff_default_policies(side.states, env)};
}

}  // namespace

}  // namespace corbel::core::config::diff
