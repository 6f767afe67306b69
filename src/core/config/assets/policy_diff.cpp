/*
 * Compares policies per asset and grantee and groups the changes into one record per asset.
 * diff_policies lets diff_keyed_states decide what was added, changed or removed, and its
 * callbacks store each change through record_policy_diff in a map that lives for that call.
 * get_policy_diffs supplies the two sides from the asset files and the graph.
 */
#include "core/config/assets/policy_diff.hpp"

#include <utility>

#include "common/panic.hpp"
#include "core/config/assets/config_policy_states.hpp"
#include "core/config/assets/state_difference.hpp"

namespace corbel::core::config::assets {

namespace {

using model::AssetName;
using model::NameKind;

// Both parts must be empty: a state that has metadata but no privileges still counts as a policy.
bool is_empty(const PolicyState& state) {
  return state.privileges.empty() && state.metadata.empty();
}

void record_policy_diff(std::map<NodeName, PolicyDiff>& result, const PolicyKey& key,
                        PolicyDiffDetails details) {
  // The asset name supplies the record's connector and the grantee's kind picks the map, so a key
  // that fits neither panics before a record is created.
  const auto* asset = key.asset.get_if<AssetName>();
  const auto kind = key.grantee.kind();
  if (asset == nullptr || (kind != NameKind::User && kind != NameKind::Group)) {
    panic("got wrong node type while diffing");
  }
  // A record is created only when there is a change to put in it, which is why no diff comes out
  // without a user or group.
  auto it = result.find(key.asset);
  if (it == result.end()) {
    it = result
             .emplace(
                 key.asset,
                 PolicyDiff{
                     .asset = key.asset, .users = {}, .groups = {}, .connector = asset->connector})
             .first;
  }
  auto& grantees = kind == NameKind::User ? it->second.users : it->second.groups;
  grantees.insert_or_assign(key.grantee, std::move(details));
}

}  // namespace

std::vector<PolicyDiff> diff_policies(const PolicyStates& config, const PolicyStates& env) {
  std::map<NodeName, PolicyDiff> result;
  diff_keyed_states(
      config.policies, env.policies, is_empty,
      [&](const PolicyKey& key, const PolicyState& state) {
        record_policy_diff(result, key, PolicyDiffDetails::Add{.state = state});
      },
      [&](const PolicyKey& key, const PolicyState& state, const PolicyState& graph_state) {
        // Each side is subtracted from the other: read and write in the files against read and
        // admin in the graph give write under added and admin under removed, while read appears in
        // neither.
        record_policy_diff(
            result, key,
            PolicyDiffDetails::Modify{
                .added = {.privileges = missing_from(state.privileges, graph_state.privileges),
                          .metadata = missing_from(state.metadata, graph_state.metadata)},
                .removed = {.privileges = missing_from(graph_state.privileges, state.privileges),
                            .metadata = missing_from(graph_state.metadata, state.metadata)}});
      },
      [&](const PolicyKey& key, PolicyState state) {
        record_policy_diff(result, key, PolicyDiffDetails::Remove{.state = std::move(state)});
      });

  return sorted_values(result, [](const PolicyDiff& a, const PolicyDiff& b) {
    return model::display_text_order(a.asset, b.asset);
  });
}

std::vector<PolicyDiff> get_policy_diffs(const project::Corbel& corbel,
                                         const graph::AccessGraph& graph,
                                         const users::GroupConfig& groups) {
  const PolicyStates config = get_config_policy_states(corbel, graph, groups);
  const PolicyStates env = get_env_policy_states(graph);
  return diff_policies(config, env);
}

std::map<ConnectorNamespace, PolicyDiff> split_policy_diff_by_connector(const PolicyDiff& diff) {
  return {{diff.connector, diff}};
}

}  // namespace corbel::core::config::assets
