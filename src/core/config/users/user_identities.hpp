#pragma once
// The user identities that the users configuration gives a fetch: per connector, the configured
// user's global name paired with the user's local name on that connector.

#include <set>

#include "core/config/files/project_files.hpp"
#include "core/config/users/users_config.hpp"
#include "core/project/corbel.hpp"
#include "core/translate/translator.hpp"

namespace corbel::core::config::users {

// The identities of the project's users configuration. Without a valid groups file the users
// configuration is not consulted and the table is empty (users then keep their default global
// names, silently); an invalid users configuration fails with its error. The files are checked
// against `graph`.
translate::IdentityTable configured_user_identities(const project::Corbel& corbel,
                                                    const graph::AccessGraph& graph);

// The accounts of the translator of a saved graph: every user of its user maps, and every
// connector it holds users or a cual prefix of.
LastFetchAccounts last_fetch_accounts(const translate::Translator& last);

// The identities for a fetch. The user files are checked against the graph that the last fetch
// saved (`last`, its translator), not against the graph this fetch is about to build, so a user
// created or dropped on a platform since then never stops the fetch that brings the user's file
// up to date; without a last graph (none: a fresh clone, a deleted data directory) only the rules
// that need no graph are checked. See validate_user_config.
translate::IdentityTable configured_user_identities(const project::Corbel& corbel,
                                                    const translate::Translator* last);

// The configured identities of the validated users configuration, per connector. `groups` is the
// validated groups configuration. Errors are the users validation's, unchanged.
translate::IdentityTable resolve_user_identities(const project::Corbel& corbel,
                                                 const graph::AccessGraph& graph,
                                                 const std::set<config::files::GroupYaml>& groups);

}  // namespace corbel::core::config::users
