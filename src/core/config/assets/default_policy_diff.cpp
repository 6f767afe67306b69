/*
 * Turns the difference between two sets of default policies into one record per root asset,
 * matching path and target type. diff_default_policies hands both maps to diff_keyed_states, whose
 * callbacks pass added, changed and removed entries to record_default_policy_diff. That helper
 * gathers them in a map local to the call, which is sorted at the end. get_default_policy_diffs
 * builds the two sides from the asset files and the graph first.
 */
#include "core/config/assets/default_policy_diff.hpp"

#include <tuple>
#include <utility>

#include "common/panic.hpp"
#include "core/config/assets/config_policy_states.hpp"
#include "core/config/assets/state_difference.hpp"

namespace corbel::core::config::assets {

namespace {

using model::AssetName;
using model::AssetType;
using model::NameKind;

using Scope = std::tuple<NodeName, std::string, std::string>;

void record_default_policy_diff(std::map<Scope, DefaultPolicyDiff>& result,
                                const DefaultPolicyKey& key, DefaultPolicyDiffDetails details) {
  // The root must be an asset, since its connector is copied into the record, and the grantee a
  // user or group, since the record has no other map for it. Anything else panics before the
  // result is touched.
  const auto* root = key.root.get_if<AssetName>();
  const auto kind = key.grantee.kind();
  if (root == nullptr || (kind != NameKind::User && kind != NameKind::Group)) {
    panic("got wrong node type while diffing");
  }
  // The grantee is left out of the scope, so two users on the same root, path and target type
  // share one record.
  Scope scope{key.root, key.matching_path, key.target_type};
  auto it = result.find(scope);
  if (it == result.end()) {
    it = result
             .emplace(std::move(scope), DefaultPolicyDiff{.root_node = key.root,
                                                          .users = {},
                                                          .groups = {},
                                                          .matching_path = key.matching_path,
                                                          .target_type = AssetType{key.target_type},
                                                          .connector = root->connector})
             .first;
  }
  auto& grantees = kind == NameKind::User ? it->second.users : it->second.groups;
  grantees.insert_or_assign(key.grantee, std::move(details));
}

}  // namespace

std::vector<DefaultPolicyDiff> diff_default_policies(const PolicyStates& config,
                                                     const PolicyStates& env) {
  std::map<Scope, DefaultPolicyDiff> result;
  diff_keyed_states(
      config.default_policies, env.default_policies,
      [](const DefaultPolicyState&) { return false; },
      [&](const DefaultPolicyKey& key, const DefaultPolicyState& state) {
        record_default_policy_diff(result, key, DefaultPolicyDiffDetails::Add{.state = state});
      },
      [&](const DefaultPolicyKey& key, const DefaultPolicyState& state,
          const DefaultPolicyState& graph_state) {
        // connector_managed is set only when the flag differs, and then holds the configuration's
        // value; nullopt means no change. Privileges read and write in the files against read and
        // admin in the graph give write as added and admin as removed.
        record_default_policy_diff(
            result, key,
            DefaultPolicyDiffDetails::Modify{
                .connector_managed = state.connector_managed != graph_state.connector_managed
                                         ? std::optional<bool>(state.connector_managed)
                                         : std::nullopt,
                .added_privileges = missing_from(state.privileges, graph_state.privileges),
                .removed_privileges = missing_from(graph_state.privileges, state.privileges),
                .added_metadata = missing_from(state.metadata, graph_state.metadata),
                .removed_metadata = missing_from(graph_state.metadata, state.metadata)});
      },
      [&](const DefaultPolicyKey& key, DefaultPolicyState state) {
        record_default_policy_diff(result, key,
                                   DefaultPolicyDiffDetails::Remove{.state = std::move(state)});
      });

  // The comparison looks at the root alone, so the path and target-type order within one root
  // comes from the map's key order and survives only because the sort is stable.
  return sorted_values(result, [](const DefaultPolicyDiff& a, const DefaultPolicyDiff& b) {
    return model::display_text_order(a.root_node, b.root_node);
  });
}

std::vector<DefaultPolicyDiff> get_default_policy_diffs(const project::Corbel& corbel,
                                                        const graph::AccessGraph& graph,
                                                        const users::GroupConfig& groups) {
  const PolicyStates config = get_config_policy_states(corbel, graph, groups);
  const PolicyStates env = get_env_policy_states(graph);
  return diff_default_policies(config, env);
}

std::map<ConnectorNamespace, DefaultPolicyDiff> split_default_policy_diff_by_connector(
    const DefaultPolicyDiff& diff) {
  return {{diff.connector, diff}};
}

}  // namespace corbel::core::config::assets
