// One connector's share of the project's global diffs restated in the connector's own names:
// users, groups and grantees by local name, assets by cual.

#include <fmt/format.h>

#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/error.hpp"
#include "core/connectors/local_connector_diffs.hpp"
#include "core/model/cual.hpp"
#include "core/translate/global_diff_types.hpp"
#include "core/translate/translator.hpp"

namespace corbel::core::translate {
namespace {

// The local name of a name the per-connector split has tied to `connector`. Should that guarantee
// break, the error says which name and connector it was.
std::string local_name(const Translator& translator, const NodeName& name,
                       const ConnectorNamespace& connector) {
  return with_context(fmt::format("translating {} for connector {}", name.debug(), connector),
                      [&] { return translator.translate_node_name_to_local(name, connector); });
}

connectors::NameSet local_names(const Translator& translator, const GroupNameSet& names,
                                const ConnectorNamespace& connector) {
  connectors::NameSet out;
  for (const auto& name : names) out.insert(local_name(translator, name, connector));
  return out;
}

// Grantee maps keyed by local name on `connector`. Two grantees with one local name share an
// entry; the later one in the map's order wins.
template <class Details>
std::map<std::string, Details> local_grantees(const Translator& translator,
                                              const std::map<NodeName, Details>& grantees,
                                              const ConnectorNamespace& connector) {
  std::map<std::string, Details> out;
  for (const auto& [grantee, details] : grantees) {
    out.insert_or_assign(local_name(translator, grantee, connector), details);
  }
  return out;
}

// The cual of a diff's asset; every asset of a validated diff belongs to a connector with a
// prefix, so a failure here names the asset.
model::cual::Cual asset_cual(const Translator& translator, const NodeName& asset,
                             const ConnectorNamespace& connector) {
  return with_context(fmt::format("translating {} for connector {}", asset.debug(), connector),
                      [&] { return translator.asset_name_to_cual(asset); });
}

}  // namespace

connectors::LocalGroupDiff Translator::translate_group_diff(const GroupDiff& diff) const {
  // A group's local name is its name part, so the connector plays no part here.
  const ConnectorNamespace& connector = diff.connector;
  std::string group = local_name(*this, diff.group, connector);
  return std::visit(
      [&](const auto& change) -> connectors::LocalGroupDiff {
        using T = std::decay_t<decltype(change)>;
        if constexpr (std::is_same_v<T, GroupDiffDetails::Add>) {
          return {group, connectors::LocalGroupDiffDetails::Add{
                             local_names(*this, change.member_of, connector)}};
        } else if constexpr (std::is_same_v<T, GroupDiffDetails::Remove>) {
          return {group, connectors::LocalGroupDiffDetails::Remove{}};
        } else {
          return {group, connectors::LocalGroupDiffDetails::Modify{
                             local_names(*this, change.added, connector),
                             local_names(*this, change.removed, connector)}};
        }
      },
      diff.details.value);
}

std::optional<connectors::LocalUserDiff> Translator::translate_user_diff(
    const UserDiff& diff, const ConnectorNamespace& connector) const {
  if (!diff.groups) return std::nullopt;
  connectors::LocalUserDiff out;
  out.user = local_name(*this, diff.user, connector);
  out.groups_added = local_names(*this, diff.groups->added, connector);
  out.groups_removed = local_names(*this, diff.groups->removed, connector);
  return out;
}

connectors::LocalPolicyDiff Translator::translate_policy_diff(const PolicyDiff& diff) const {
  connectors::LocalPolicyDiff out;
  out.asset = asset_cual(*this, diff.asset, diff.connector);
  out.users = local_grantees(*this, diff.users, diff.connector);
  out.groups = local_grantees(*this, diff.groups, diff.connector);
  return out;
}

connectors::LocalDefaultPolicyDiff Translator::translate_default_policy_diff(
    const DefaultPolicyDiff& diff) const {
  connectors::LocalDefaultPolicyDiff out;
  out.root_asset = asset_cual(*this, diff.root_node, diff.connector);
  out.matching_path = diff.matching_path;
  out.target_type = diff.target_type;
  out.users = local_grantees(*this, diff.users, diff.connector);
  out.groups = local_grantees(*this, diff.groups, diff.connector);
  return out;
}

connectors::LocalConnectorDiffs Translator::translate_diffs_to_local(
    const GlobalDiffs& diffs, const ConnectorNamespace& connector) const {
  connectors::LocalConnectorDiffs out;
  out.groups.reserve(diffs.groups.size());
  for (const auto& diff : diffs.groups) out.groups.push_back(translate_group_diff(diff));
  // A user diff without a membership change has nothing for a connector to do.
  for (const auto& diff : diffs.users) {
    if (auto local = translate_user_diff(diff, connector)) out.users.push_back(std::move(*local));
  }
  out.default_policies.reserve(diffs.default_policies.size());
  for (const auto& diff : diffs.default_policies) {
    out.default_policies.push_back(translate_default_policy_diff(diff));
  }
  out.policies.reserve(diffs.policies.size());
  for (const auto& diff : diffs.policies) out.policies.push_back(translate_policy_diff(diff));
  return out;
}

}  // namespace corbel::core::translate
