/*
 * Regroups a project-wide set of diffs by connector. User and group diffs pass through their own
 * split functions, policy diffs are filed directly by their connector field, and the four
 * resulting maps are then joined into one GlobalDiffs per connector. The input is only read;
 * pieces are copies that are moved from map to map.
 */
#include "core/config/users/connector_split.hpp"

#include <set>
#include <utility>
#include <vector>

#include "common/panic.hpp"

namespace corbel::core::config::users {

namespace {

using translate::GroupNameSet;

// The returned reference points into `group`, so it must not outlive it.
const ConnectorNamespace& group_connector(const NodeName& group) {
  const auto* name = group.get_if<model::GroupName>();
  if (name == nullptr) panic("must be a list of groups: expected a group nodename");
  return name->origin;
}

// Takes the pieces by value so they can be moved; calling it once per diff, in input order, keeps
// each list in that order.
template <class Piece>
void append_pieces(std::map<ConnectorNamespace, std::vector<Piece>>& lists,
                   std::map<ConnectorNamespace, Piece> pieces) {
  for (auto& [connector, piece] : pieces) lists[connector].push_back(std::move(piece));
}

// Empties the stored list, so each connector may be taken only once per map. A connector without
// an entry gives an empty list.
template <class Piece>
std::vector<Piece> take(std::map<ConnectorNamespace, std::vector<Piece>>& lists,
                        const ConnectorNamespace& connector) {
  auto found = lists.find(connector);
  return found == lists.end() ? std::vector<Piece>{} : std::move(found->second);
}

}  // namespace

std::map<ConnectorNamespace, UserDiff> split_user_diff_by_connector(const UserDiff& diff) {
  // A diff that changes only the identity ends here and leaves no piece.
  if (!diff.groups) return {};
  std::map<ConnectorNamespace, translate::UserGroupsDiff> by_connector;
  for (const NodeName& group : diff.groups->added) {
    by_connector[group_connector(group)].added.insert(group);
  }
  for (const NodeName& group : diff.groups->removed) {
    by_connector[group_connector(group)].removed.insert(group);
  }
  std::map<ConnectorNamespace, UserDiff> out;
  // Joining a group of connector A and leaving one of B gives two pieces for the same user: A's
  // with only `added` filled, B's with only `removed`.
  for (auto& [connector, groups] : by_connector) {
    out.emplace(connector,
                UserDiff{.user = diff.user, .groups = std::move(groups), .identity = std::nullopt});
  }
  return out;
}

std::map<ConnectorNamespace, translate::GroupDiff> split_group_diff_by_connector(
    const translate::GroupDiff& diff) {
  return {{diff.connector, diff}};
}

std::map<ConnectorNamespace, GlobalDiffs> split_diffs_by_connector(const GlobalDiffs& diffs) {
  std::map<ConnectorNamespace, std::vector<UserDiff>> users;
  std::map<ConnectorNamespace, std::vector<translate::GroupDiff>> groups;
  std::map<ConnectorNamespace, std::vector<translate::PolicyDiff>> policies;
  std::map<ConnectorNamespace, std::vector<translate::DefaultPolicyDiff>> default_policies;
  for (const UserDiff& diff : diffs.users) append_pieces(users, split_user_diff_by_connector(diff));
  for (const auto& diff : diffs.groups) append_pieces(groups, split_group_diff_by_connector(diff));
  for (const auto& diff : diffs.policies) policies[diff.connector].push_back(diff);
  for (const auto& diff : diffs.default_policies) default_policies[diff.connector].push_back(diff);

  // The union of all keys is needed because a connector may occur in just one of the maps, for
  // example with policy changes only.
  std::set<ConnectorNamespace> connectors;
  for (const auto& [connector, list] : users) connectors.insert(connector);
  for (const auto& [connector, list] : groups) connectors.insert(connector);
  for (const auto& [connector, list] : policies) connectors.insert(connector);
  for (const auto& [connector, list] : default_policies) connectors.insert(connector);

  std::map<ConnectorNamespace, GlobalDiffs> out;
  for (const ConnectorNamespace& connector : connectors) {
    out.emplace(connector, GlobalDiffs{.groups = take(groups, connector),
                                       .users = take(users, connector),
                                       .default_policies = take(default_policies, connector),
                                       .policies = take(policies, connector)});
  }
  return out;
}

}  // namespace corbel::core::config::users
