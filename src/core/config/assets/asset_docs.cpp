#include "core/config/assets/asset_docs.hpp"

#include <optional>
#include <tuple>
#include <utility>

#include "common/error.hpp"
#include "core/config/assets/config_policy_states.hpp"

namespace corbel::core::config::assets {

namespace {

using graph::AccessGraph;
using model::AssetAttributes;
using model::GroupName;
using model::NodeKind;
using model::UserName;

using Names = std::set<std::string>;
using Metadata = std::map<std::string, std::string>;

// The grantees' names as a policy entry lists them: users by name, groups by their display text
// (origin connector, "::", name).
std::pair<Names, Names> grantee_names(const std::set<NodeName>& grantees,
                                      const AccessGraph& graph) {
  Names users;
  Names groups;
  for (const auto& grantee : grantees) {
    const auto index = graph.store().untyped_index_from_name(grantee);
    const auto* node = index ? graph.graph().node_weight(*index) : nullptr;
    if (node == nullptr) throw Error("unable to find grantee node in graph");
    if (node->kind() == NodeKind::Group) {
      groups.insert(grantee.display());
    } else if (node->kind() == NodeKind::User) {
      users.insert(grantee.get_if<UserName>() ? grantee.get_if<UserName>()->name
                                              : grantee.display());
    } else {
      throw Error("wrong node type as grantee: expected user or group");
    }
  }
  return {std::move(users), std::move(groups)};
}

template <class T>
std::optional<T> unless_empty(T value) {
  if (value.empty()) return std::nullopt;
  return value;
}

AssetIndex asset_for_policy(const NodeName& asset, const AccessGraph& graph) {
  const auto index = graph.store().untyped_index_from_name(asset);
  const auto* node = index ? graph.graph().node_weight(*index) : nullptr;
  if (node == nullptr || node->kind() != NodeKind::Asset) {
    throw Error("unable to find asset node for policy");
  }
  return AssetIndex{*index};
}

void check_policy_nodes(const AccessGraph& graph) {
  for (const auto& [name, index] : graph.store().nodes.policies) {
    const auto* node = graph.graph().node_weight(index);
    if (node == nullptr || node->kind() != NodeKind::Policy) throw Error("not a policy node");
  }
  for (const auto& [name, index] : graph.store().nodes.default_policies) {
    const auto* node = graph.graph().node_weight(index);
    if (node == nullptr || node->kind() != NodeKind::DefaultPolicy) {
      throw Error("not a policy node");
    }
  }
}

}  // namespace

std::set<PolicyKey> find_policies_matching_defaults(
    std::map<PolicyKey, PolicyState>& environment,
    const std::map<PolicyKey, PolicyState>& implied) {
  std::set<PolicyKey> matching;
  for (const auto& [key, state] : implied) {
    auto it = environment.find(key);
    if (it == environment.end()) {
      environment.emplace(key, PolicyState{.privileges = {}, .metadata = {}});
    } else if (it->second.privileges == state.privileges && it->second.metadata == state.metadata) {
      matching.insert(key);
    }
  }
  return matching;
}

PoliciesByAsset bootstrap_policies_by_asset(const AccessGraph& graph) {
  check_policy_nodes(graph);
  PolicyStates environment = get_env_policy_states(graph);

  // Coverage: the most specific key first; a policy equal to what any key implies is covered.
  const PolicyStates defaults_only{.policies = {},
                                   .default_policies = environment.default_policies};
  const auto implied = expand_default_policies(defaults_only, graph);
  std::set<PolicyKey> covered;
  for (auto it = implied.rbegin(); it != implied.rend(); ++it) {
    covered.merge(find_policies_matching_defaults(environment.policies, it->second.policies));
  }
  for (const auto& key : covered) environment.policies.erase(key);

  PoliciesByAsset result;

  using PolicyGroup = std::tuple<NodeName, Names, Metadata>;
  std::map<PolicyGroup, std::set<NodeName>> policy_groups;
  for (const auto& [key, state] : environment.policies) {
    policy_groups[PolicyGroup{key.asset, state.privileges, state.metadata}].insert(key.grantee);
  }
  for (const auto& [group, grantees] : policy_groups) {
    const auto& [asset, privileges, metadata] = group;
    auto [users, groups] = grantee_names(grantees, graph);
    files::YamlPolicy policy{.description = std::nullopt,
                             .users = unless_empty(std::move(users)),
                             .groups = unless_empty(std::move(groups)),
                             .privileges = unless_empty(privileges),
                             .metadata = unless_empty(metadata)};
    result[asset_for_policy(asset, graph)].policies.insert(std::move(policy));
  }

  // The connector-managed flag is not part of the group: every environment default policy has it.
  using DefaultGroup = std::tuple<NodeName, std::string, std::string, Names, Metadata>;
  std::map<DefaultGroup, std::set<NodeName>> default_groups;
  for (const auto& [key, state] : environment.default_policies) {
    default_groups[DefaultGroup{key.root, key.matching_path, key.target_type, state.privileges,
                                state.metadata}]
        .insert(key.grantee);
  }
  for (const auto& [group, grantees] : default_groups) {
    const auto& [root, path, target_type, privileges, metadata] = group;
    auto [users, groups] = grantee_names(grantees, graph);
    files::YamlDefaultPolicy policy{.path = path,
                                    .target_type = target_type,
                                    .connector_managed = true,
                                    .description = std::nullopt,
                                    .users = unless_empty(std::move(users)),
                                    .groups = unless_empty(std::move(groups)),
                                    .privileges = unless_empty(privileges),
                                    .metadata = unless_empty(metadata)};
    result[asset_for_policy(root, graph)].default_policies.insert(std::move(policy));
  }
  return result;
}

std::pair<std::filesystem::path, std::string> render_asset_doc(const AccessGraph& graph,
                                                               const AssetLayout& layout,
                                                               AssetIndex asset,
                                                               const AssetDocPolicies& policies) {
  const auto* node = graph.graph().node_weight(asset.index);
  const auto* attributes = node ? node->get_if<AssetAttributes>() : nullptr;
  if (attributes == nullptr) throw Error("not an asset node");
  const files::YamlAssetDoc doc{.identifier = yaml_asset_identifier(*attributes),
                                .policies = policies.policies,
                                .default_policies = policies.default_policies};
  return {layout.rel_dir(asset), files::to_yaml(doc)};
}

std::map<std::filesystem::path, std::string> bootstrap_asset_docs(const AccessGraph& graph) {
  const PoliciesByAsset by_asset = bootstrap_policies_by_asset(graph);
  const AssetLayout layout(graph);
  std::map<std::filesystem::path, std::string> docs;
  for (const auto& [asset, policies] : by_asset) {
    docs.insert(render_asset_doc(graph, layout, asset, policies));
  }
  return docs;
}

}  // namespace corbel::core::config::assets
