#include "core/config/diff/global_diffs.hpp"

#include "core/config/assets/config_policy_states.hpp"
#include "core/config/assets/default_policy_diff.hpp"
#include "core/config/assets/policy_diff.hpp"
#include "core/config/assets/policy_states.hpp"
#include "core/config/users/group_diff.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/config/users/identity_diff.hpp"
#include "core/config/users/membership_diff.hpp"
#include "core/config/users/user_diff.hpp"
#include "core/config/users/users_config.hpp"
#include "core/project/corbel.hpp"

namespace corbel::core::config::diff {

GlobalDiffs get_global_diffs(project::Corbel& corbel) {
  // The steps run in a fixed order and the first error ends the call: an invalid groups file is
  // reported before the user files are read, an invalid user file before any diff is computed.
  (void)corbel.try_access_graph();
  const users::GroupConfig groups = users::get_validated_group_config(corbel);
  const users::UserConfig user_config = users::get_validated_user_config(corbel, groups);

  const users::UserIdentityDiffs identities = users::get_identity_diffs(corbel, user_config);
  users::apply_identity_diffs_to_graph(corbel, identities);

  const auto memberships = users::get_membership_diffs(corbel, user_config, groups);

  GlobalDiffs result;
  result.users = users::combine_user_diffs(identities, memberships);
  result.groups = users::get_group_diffs(groups, corbel);
  AssetSideDiffs asset_side = get_asset_side_diffs(corbel, groups);
  result.policies = std::move(asset_side.policies);
  result.default_policies = std::move(asset_side.default_policies);
  return result;
}

AssetSideDiffs get_asset_side_diffs(const project::Corbel& corbel,
                                    const users::GroupConfig& groups) {
  // The two diffs compare the same two sides; each side is built once for both.
  const assets::PolicyStates config = assets::get_config_policy_states(corbel, groups);
  const assets::PolicyStates env = assets::get_env_policy_states(corbel);
  return AssetSideDiffs{.policies = assets::diff_policies(config, env),
                        .default_policies = assets::diff_default_policies(config, env)};
}

}  // namespace corbel::core::config::diff
