#pragma once
// How the policies of the asset files differ from the graph's, asset by asset and grantee by
// grantee. "Added" means given by the files and missing from the graph, "removed" the reverse.

#include <map>
#include <string>
#include <vector>

#include "core/config/assets/policy_states.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/connectors/policy_diff_details.hpp"
#include "core/project/corbel.hpp"
#include "core/translate/global_diff_types.hpp"

namespace corbel::core::config::assets {

using connectors::PolicyDiffDetails;
using model::ConnectorNamespace;

// The policy changes on one asset; never without a user or group entry. The record is the one
// the translation to connector-local form reads.
using translate::PolicyDiff;

// Compares the `policies` of the two sides. A configuration state without privileges and
// metadata counts as absent, and so does an empty graph state when nothing on the configuration
// side matches it. Sorted by the asset's display text (bytes), stable.
std::vector<PolicyDiff> diff_policies(const PolicyStates& config, const PolicyStates& env);

// diff_policies of get_config_policy_states and get_env_policy_states, whose errors it returns
// unchanged (the graph side is not read when the files fail).
std::vector<PolicyDiff> get_policy_diffs(const project::Corbel& corbel,
                                         const graph::AccessGraph& graph,
                                         const users::GroupConfig& groups);

// The diff under its connector: always exactly one entry.
std::map<ConnectorNamespace, PolicyDiff> split_policy_diff_by_connector(const PolicyDiff& diff);

}  // namespace corbel::core::config::assets
