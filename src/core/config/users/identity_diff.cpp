#include "core/config/users/identity_diff.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "core/config/users/set_minus.hpp"
#include "core/config/users/users_config.hpp"

namespace corbel::core::config::users {

namespace {

using model::NodeIndex;
using model::UserAttributes;

// connector -> local user name, ordered.
using Accounts = std::map<ConnectorNamespace, std::string>;

UserIdentitySet identity_set_of(const Accounts& accounts) {
  return UserIdentitySet(accounts.begin(), accounts.end());
}

UserAttributes& user_attributes(graph::AccessGraph& graph, NodeIndex index) {
  model::CorbelNode* node = graph.store().graph.node_weight(index);
  UserAttributes* user = node ? node->get_if<UserAttributes>() : nullptr;
  if (user == nullptr) throw Error("requires a node type");
  return *user;
}

}  // namespace

UserIdentityDiffs get_identity_diffs(const project::Corbel& corbel, const GroupConfig& groups) {
  const UserConfig users = get_validated_user_config(corbel, groups);
  return get_identity_diffs(corbel.try_access_graph(), users);
}

UserIdentityDiffs get_identity_diffs(const graph::AccessGraph& graph, const UserConfig& users) {
  std::map<NodeName, Accounts> configured;
  for (const auto& [path, user] : users) {
    configured.insert_or_assign(NodeName::user(user.name),
                                Accounts(user.identifiers.begin(), user.identifiers.end()));
  }

  // Local names are visited in ascending order, so where one user has several on one connector
  // the smallest is kept, the same on every run.
  std::map<NodeName, Accounts> in_graph;
  for (const auto& [connector, locals] : graph.translator().local_to_global.users) {
    for (const auto& [local, user] : locals) in_graph[user].try_emplace(connector, local);
  }

  UserIdentityDiffs diffs;
  for (const auto& [user, accounts] : configured) {
    auto found = in_graph.find(user);
    if (found == in_graph.end()) {
      diffs.emplace(user, UserIdentityDiff::Add{.identities = identity_set_of(accounts)});
      continue;
    }
    if (found->second != accounts) {
      const UserIdentitySet wanted = identity_set_of(accounts);
      const UserIdentitySet held = identity_set_of(found->second);
      diffs.emplace(user, UserIdentityDiff::Modify{.added = set_minus(wanted, held),
                                                   .removed = set_minus(held, wanted)});
    }
    in_graph.erase(found);
  }
  for (const auto& [user, accounts] : in_graph) {
    diffs.emplace(user, UserIdentityDiff::Remove{.identities = identity_set_of(accounts)});
  }
  return diffs;
}

void apply_identity_diffs_to_graph(graph::AccessGraph& graph, const UserIdentityDiffs& diffs) {
  std::map<UserIdentity, NodeName> gained;
  std::map<UserIdentity, NodeName> lost;
  std::set<NodeName> added_users;
  std::set<NodeName> removed_users;
  for (const auto& [user, diff] : diffs) {
    std::visit(
        [&](const auto& change) {
          using T = std::decay_t<decltype(change)>;
          if constexpr (std::is_same_v<T, UserIdentityDiff::Add>) {
            added_users.insert(user);
            for (const auto& identity : change.identities) gained.insert_or_assign(identity, user);
          } else if constexpr (std::is_same_v<T, UserIdentityDiff::Remove>) {
            removed_users.insert(user);
            for (const auto& identity : change.identities) lost.insert_or_assign(identity, user);
          } else {
            for (const auto& identity : change.added) gained.insert_or_assign(identity, user);
            for (const auto& identity : change.removed) lost.insert_or_assign(identity, user);
          }
        },
        diff.value);
  }

  for (const NodeName& user : added_users) {
    if (user.kind() != model::NameKind::User) {
      throw Error("invalid node name: expecting NodeName::User");
    }
    graph.store().add_node(UserAttributes::new_user(user, {}, {}, std::nullopt));
  }

  auto old_owner_of = [&](const UserIdentity& identity) -> const NodeName& {
    auto found = lost.find(identity);
    if (found == lost.end()) throw Error("unable to find origin for user identifier");
    return found->second;
  };

  std::vector<graph::EdgeRedirect> redirects;
  std::map<NodeIndex, std::set<ConnectorNamespace>> connectors_gained;
  std::map<NodeIndex, std::set<ConnectorNamespace>> connectors_lost;
  for (const auto& [identity, new_owner] : gained) {
    auto target = graph.store().get_untyped_index_from_name(new_owner);
    if (!target) throw Error("unable to find source node");
    auto source = graph.store().get_untyped_index_from_name(old_owner_of(identity));
    if (!source) throw Error("unable to find original node");
    auto edges = graph.store().get_edges_for_connector(*source, *target, identity.first);
    redirects.insert(redirects.end(), edges.begin(), edges.end());
    connectors_gained[*target].insert(identity.first);
    connectors_lost[*source].insert(identity.first);
  }
  graph.store().redirect_edges(std::move(redirects));
  for (const auto& [index, connectors] : connectors_lost) {
    UserAttributes& user = user_attributes(graph, index);
    for (const auto& connector : connectors) user.connectors.erase(connector);
  }
  for (const auto& [index, connectors] : connectors_gained) {
    UserAttributes& user = user_attributes(graph, index);
    user.connectors.insert(connectors.begin(), connectors.end());
  }

  translate::Translator& translator = graph.translator();
  for (const auto& [identity, new_owner] : gained) {
    translator.update_user_map(identity.first, identity.second, old_owner_of(identity), new_owner);
  }
  // Each update drops the old owner's entry of the connector, which may be the entry that an
  // earlier update gave it (two users that swap accounts): the new owners' entries are set again
  // once every old entry is gone.
  for (const auto& [identity, new_owner] : gained) {
    translator.global_to_local.users[identity.first].insert_or_assign(new_owner, identity.second);
  }

  for (const NodeName& user : removed_users) {
    auto index = graph.store().get_untyped_index_from_name(user);
    if (!index) {
      throw Error("unable to remove user " + user.display() + ": couldn't find node index");
    }
    graph.store().remove_node(*index);
  }
}

}  // namespace corbel::core::config::users
