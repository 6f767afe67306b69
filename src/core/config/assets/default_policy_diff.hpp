#pragma once
// How the default policies of the asset files differ from the graph's, per root asset, matching
// path and target type.

#include <map>
#include <string>
#include <vector>

#include "core/config/assets/policy_states.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/connectors/policy_diff_details.hpp"
#include "core/project/corbel.hpp"
#include "core/translate/global_diff_types.hpp"

namespace corbel::core::config::assets {

using connectors::DefaultPolicyDiffDetails;
using model::ConnectorNamespace;

// The default-policy changes of one root, matching path and target type; never without a user
// or group entry. The record is the one the translation to connector-local form reads.
using translate::DefaultPolicyDiff;

// Compares the `default_policies` of the two sides; every entry counts, empty states included.
// Sorted by the root's display text (bytes), stable; diffs of one root then come in path and
// target-type order.
std::vector<DefaultPolicyDiff> diff_default_policies(const PolicyStates& config,
                                                     const PolicyStates& env);

// diff_default_policies of get_config_policy_states and get_env_policy_states.
std::vector<DefaultPolicyDiff> get_default_policy_diffs(const project::Corbel& corbel,
                                                        const graph::AccessGraph& graph,
                                                        const users::GroupConfig& groups);

// The diff under its connector: always exactly one entry.
std::map<ConnectorNamespace, DefaultPolicyDiff> split_default_policy_diff_by_connector(
    const DefaultPolicyDiff& diff);

}  // namespace corbel::core::config::assets
