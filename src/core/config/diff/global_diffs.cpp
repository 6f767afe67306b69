#include "core/config/diff/global_diffs.hpp"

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
                               diagnostics::Sink& sink) {
  // The steps run in a fixed order and the first error ends the call: an invalid groups file is
  // reported before the user files are read, an invalid user file before any diff is computed.
  const DiffInputs inputs = gather_diff_inputs(corbel, graph);
  const users::UserConfig user_config =
      users::get_validated_user_config(corbel, graph, inputs.groups);

  const users::UserIdentityDiffs identities = users::get_identity_diffs(graph, user_config);
  users::apply_identity_diffs_to_graph(graph, identities);

  const auto memberships = users::get_membership_diffs(
      inputs.graph, user_config, inputs.groups, inputs.nodes_per_group, inputs.group_connectors);

  GlobalDiffs result;
  result.users = users::combine_user_diffs(identities, memberships);
  result.groups = users::get_group_diffs(inputs.groups, inputs.graph, inputs.nodes_per_group,
                                         inputs.group_connectors);
  AssetSideDiffs asset_side = get_asset_side_diffs(inputs, sink);
  result.policies = std::move(asset_side.policies);
  result.default_policies = std::move(asset_side.default_policies);
  return ProjectDiff{.diffs = std::move(result), .graph = std::move(graph)};
}

AssetSideDiffs get_asset_side_diffs(const DiffInputs& inputs, diagnostics::Sink& sink) {
  // The two diffs compare the same two sides; each side is built once for both.
  const assets::AssetLookup lookup(inputs.graph, inputs.capabilities);
  const assets::ConfigSide side =
      assets::read_config_side(lookup, inputs.nodes_per_group, inputs.project_dir, sink);
  assets::refuse_assets_without_files(lookup, side.assets_with_files, inputs.project_dir);
  const assets::PolicyStates env = assets::get_env_policy_states(inputs.graph);
  return AssetSideDiffs{.policies = assets::diff_policies(side.states, env),
                        .default_policies = assets::diff_default_policies(side.states, env)};
}

}  // namespace corbel::core::config::diff
