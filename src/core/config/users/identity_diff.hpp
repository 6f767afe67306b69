#pragma once
// Identity changes: the accounts (connector, local user name) that the user files give each user
// compared with the accounts the graph's translator resolved at the last fetch, and the edit that
// makes the loaded graph follow the user files.

#include <map>

#include "core/config/users/groups_config.hpp"
#include "core/config/users/users_config.hpp"
#include "core/project/corbel.hpp"
#include "core/translate/global_diff_types.hpp"

namespace corbel::core::config::users {

using model::ConnectorNamespace;
using model::NodeName;
using translate::UserIdentity;
using translate::UserIdentityDiff;
using translate::UserIdentitySet;

// User name -> its identity change; users whose accounts agree have no entry.
using UserIdentityDiffs = std::map<NodeName, UserIdentityDiff>;

// Validates the user files (their error unchanged) and compares each user's accounts with the
// graph's: `Add` for a user the graph has no account for, `Remove` for a graph user no file
// names, `Modify` where the accounts differ. Where the translator gives one user several local
// names on one connector, the smallest (in byte order) stands for them. Errors: the users
// validation's. Reads only.
UserIdentityDiffs get_identity_diffs(const project::Corbel& corbel, const graph::AccessGraph& graph,
                                     const GroupConfig& groups);
// The same comparison for user files that the caller has validated already (the result of
// get_validated_user_config against the same graph), so that they are not read twice. Reads only.
UserIdentityDiffs get_identity_diffs(const graph::AccessGraph& graph, const UserConfig& users);

// Changes the loaded graph so that it follows the user files: adds a node for every added user;
// for every account that moves, moves the old owner's edges to nodes of the account's connector
// to the new owner (all edges are collected before any is moved, so two users that swap accounts
// exchange their edges), moves the connector from the old owner's to the new owner's
// connectors (losses before gains), and points the translator's two user maps at the new owner;
// finally deletes the nodes of removed users with their remaining edges. The graph file is not
// written. On an error the earlier changes stay in the in-memory graph. Errors: "unable to find
// source node", "unable to find original node", "requires a node type", "unable to find connector
// for user map update", "unable to remove user <name>: couldn't find node index", "unable to find
// origin for user identifier" (an account gained that no user loses; the users validation rules
// it out).
void apply_identity_diffs_to_graph(graph::AccessGraph& graph, const UserIdentityDiffs& diffs);

}  // namespace corbel::core::config::users
