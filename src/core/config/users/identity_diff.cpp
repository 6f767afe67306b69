/*
 * Compares the accounts in the user files with those in the graph's translator, and applies the
 * result to the loaded graph. Both sides are brought to the same shape, user to connector to local
 * name, and matched users are taken out of the graph side, so those left over are the removals.
 * Applying works in two steps: all diffs are first sorted into gains and losses, and one call then
 * changes the graph.
 */
#include "core/config/users/identity_diff.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/config/users/set_minus.hpp"
#include "core/config/users/users_config.hpp"
#include "core/graph/build/identity_edits.hpp"

namespace corbel::core::config::users {

namespace {

// connector -> local user name, ordered.
using Accounts = std::map<ConnectorNamespace, std::string>;

UserIdentitySet identity_set_of(const Accounts& accounts) {
  return UserIdentitySet(accounts.begin(), accounts.end());
}

}  // namespace

UserIdentityDiffs get_identity_diffs(const project::Corbel& corbel, const graph::AccessGraph& graph,
                                     const GroupConfig& groups) {
  const UserConfig users = get_validated_user_config(corbel, graph, groups);
  return get_identity_diffs(graph, users);
}

UserIdentityDiffs get_identity_diffs(const graph::AccessGraph& graph, const UserConfig& users) {
  // The diffs are kept by user in order; the two sides only need finding by user.
  std::unordered_map<NodeName, Accounts> configured;
  configured.reserve(users.size());
  for (const auto& [path, user] : users) {
    // Uses the same ordered map type as the graph side, so that two users' accounts can be
    // compared with a plain `!=`.
    configured.insert_or_assign(NodeName::user(user.name),
                                Accounts(user.identifiers.begin(), user.identifiers.end()));
  }

  // Local names are visited in ascending order, so where one user has several on one connector
  // the smallest is kept, the same on every run.
  std::unordered_map<NodeName, Accounts> in_graph;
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
    // A changed local name appears on both sides of the diff: `ann` in the file against `anna` in
    // the graph, both on `pg`, gives (`pg`, `ann`) as added and (`pg`, `anna`) as removed.
    if (found->second != accounts) {
      const UserIdentitySet wanted = identity_set_of(accounts);
      const UserIdentitySet held = identity_set_of(found->second);
      diffs.emplace(user, UserIdentityDiff::Modify{.added = set_minus(wanted, held),
                                                   .removed = set_minus(held, wanted)});
    }
    // Keeps a user who is in the files from being reported again as `Remove` by the loop below.
    in_graph.erase(found);
  }
  for (const auto& [user, accounts] : in_graph) {
    diffs.emplace(user, UserIdentityDiff::Remove{.identities = identity_set_of(accounts)});
  }
  return diffs;
}

void apply_identity_diffs_to_graph(graph::AccessGraph& graph, const UserIdentityDiffs& diffs) {
  // Gains and losses are keyed by account, which pairs an account's old owner with its new one. If
  // A and B swap `x` and `y` on one connector, A first holding `x`, `gained` has x to B and y to
  // A, while `lost` has x to A and y to B.
  graph::build::IdentityMoves moves;
  auto& gained = moves.gained;
  auto& lost = moves.lost;
  for (const auto& [user, diff] : diffs) {
    std::visit(
        [&](const auto& change) {
          using T = std::decay_t<decltype(change)>;
          if constexpr (std::is_same_v<T, UserIdentityDiff::Add>) {
            moves.added_users.insert(user);
            for (const auto& identity : change.identities) gained.insert_or_assign(identity, user);
          } else if constexpr (std::is_same_v<T, UserIdentityDiff::Remove>) {
            moves.removed_users.insert(user);
            for (const auto& identity : change.identities) lost.insert_or_assign(identity, user);
          } else {
            // What is left is `Modify`: the user's node stays, so neither `added_users` nor
            // `removed_users` gets an entry.
            for (const auto& identity : change.added) gained.insert_or_assign(identity, user);
            for (const auto& identity : change.removed) lost.insert_or_assign(identity, user);
          }
        },
        diff.value);
  }

  // Called once, after the loop: applied diff by diff, an account could be lost before its new
  // owner was known.
  graph::build::move_user_identities(graph, moves);
}

}  // namespace corbel::core::config::users
