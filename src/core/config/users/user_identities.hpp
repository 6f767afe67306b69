#pragma once
// The user identities that the users configuration gives a fetch: per connector, the configured
// user's global name paired with the user's local name on that connector.

#include <set>

#include "core/config/files/project_files.hpp"
#include "core/project/corbel.hpp"
#include "core/translate/translator.hpp"

namespace corbel::core::config::users {

// The identities of the project's users configuration. Without a valid groups file the users
// configuration is not consulted and the table is empty (users then keep their default global
// names, silently); an invalid users configuration fails with its error.
translate::IdentityTable configured_user_identities(const project::Corbel& corbel);

// The identities for a fetch: the user files are checked against the users of `fetched` (the
// data the fetch has just read) instead of an earlier graph, so a project with user files can be
// fetched before it has any graph.
translate::IdentityTable configured_user_identities(const project::Corbel& corbel,
                                                    const translate::ConnectorDataList& fetched);

// The configured identities of the validated users configuration, per connector. `groups` is the
// validated groups configuration. Errors are the users validation's, unchanged.
translate::IdentityTable resolve_user_identities(const project::Corbel& corbel,
                                                 const std::set<config::files::GroupYaml>& groups);

}  // namespace corbel::core::config::users
