#pragma once
// The asset documents that a bootstrap writes from the access graph: for every asset that needs
// one, the policies and default policies that describe the environment's current access.
//
// Compared with a plain dump of the graph's policies:
// - a policy that a default policy Corbel grants asset by asset already implies (same
//   privileges, same metadata) is left out; the platform's own defaults (connector-managed, the
//   only kind a graph holds) imply nothing on existing assets, so their grants are written out;
// - where such a default policy implies a policy that the environment does not hold, an explicit
//   policy without privileges is written for that asset and grantee;
// - a permission that gives no privilege Corbel models is written with `privileges: ~`, which
//   grants nothing;
// - grantees of one asset holding the same privileges and metadata share one policy entry.
//
// Every map here is ordered, and two policy nodes granting one grantee on one asset are united,
// so the same graph always gives the same documents.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "core/config/assets/asset_files.hpp"
#include "core/config/assets/policy_states.hpp"
#include "core/config/files/project_files.hpp"
#include "core/graph/access_graph.hpp"

namespace corbel::core::config::assets {

// What one asset's document holds besides its identifier.
struct AssetDocPolicies {
  std::set<files::YamlPolicy> policies;
  std::set<files::YamlDefaultPolicy> default_policies;
  bool operator==(const AssetDocPolicies&) const = default;
};

// Asset -> its policies and default policies; an asset is present only with at least one.
using PoliciesByAsset = std::map<AssetIndex, AssetDocPolicies>;

// For every implied (asset, grantee) state: when `environment` holds the key, the key is in the
// result if both states have equal privileges and metadata; when it does not, an empty state is
// inserted into `environment` under the key (and the key is not in the result).
std::set<PolicyKey> find_policies_matching_defaults(
    std::map<PolicyKey, PolicyState>& environment, const std::map<PolicyKey, PolicyState>& implied);

// The policies and default policies to write, per asset. Errors: "not a policy node"
// for a node of the wrong kind in the policy or default-policy map; the errors of the
// environment's states and of expand_default_policies; "unable to find grantee node in graph";
// "wrong node type as grantee: expected user or group"; "unable to find asset node for policy".
PoliciesByAsset bootstrap_policies_by_asset(const graph::AccessGraph& graph);

// The relative directory and YAML text of one asset's document. Error: "not an asset node".
std::pair<std::filesystem::path, std::string> render_asset_doc(const graph::AccessGraph& graph,
                                                               const AssetLayout& layout,
                                                               AssetIndex asset,
                                                               const AssetDocPolicies& policies);

// Relative directory (AssetLayout) -> YAML text, for every asset with at least one policy or
// default policy; hand it to write_asset_docs and then run update_asset_configs_from_graph so
// every other asset gets its file. Errors: those above and the layout's.
std::map<std::filesystem::path, std::string> bootstrap_asset_docs(const graph::AccessGraph& graph);

}  // namespace corbel::core::config::assets
