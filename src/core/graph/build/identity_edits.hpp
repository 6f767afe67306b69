#pragma once
// The edits that a change of user identities makes to a graph: new users, accounts moving from one
// user to another, users removed.

#include <map>
#include <set>

#include "core/graph/access_graph.hpp"
#include "core/translate/global_diff_types.hpp"

namespace corbel::core::graph::build {

struct IdentityMoves {
  // Users to add as nodes without accounts, before anything moves. Each must be a user name.
  std::set<model::NodeName> added_users;
  // Each account that changes hands, with its new and its old owner.
  std::map<translate::UserIdentity, model::NodeName> gained;
  std::map<translate::UserIdentity, model::NodeName> lost;
  // Users to remove with their edges once the accounts have moved.
  std::set<model::NodeName> removed_users;
};

// Adds the new users; moves the edges of each gained account's connector from its old owner onto
// its new owner, the connectors between their nodes and the account between the translator's
// maps; then removes the removed users. Errors: "invalid node name: expecting NodeName::User",
// "unable to find origin for user identifier", "unable to find source node", "unable to find
// original node", "failed to find edge to redirect", "requires a node type", "unable to remove
// user <name>: couldn't find node index".
void move_user_identities(AccessGraph& graph, const IdentityMoves& moves);

}  // namespace corbel::core::graph::build
