#pragma once
// Renaming a user or a group in the user files, and taking one out of them (the groups file's
// plans are beside it, in groups_config.hpp).
//
// Every edit first validates the groups file and then the user files against it and the access
// graph, and changes nothing when that fails: it needs a fetched graph, a valid groups file and
// user files that pass the validation. Names are compared as exact text: a user by the `name` of
// its user file, a group by its full name (a connector-specific group with its prefix and "::").
// A name that no file mentions changes nothing; the new name of a rename is not checked against
// existing names. A rewritten file holds the writer's text for its record (comments and layout
// are not kept) and keeps its path.

#include <string_view>

#include "core/config/edit/file_changes.hpp"
#include "core/project/corbel.hpp"

namespace corbel::core::config::users {

// What the user-file edits change, computed without writing anything; the files in path order.
// Errors: those of get_validated_group_config and get_validated_user_config, and the writer's.
//
// rename user: every user file named `old_name` gets the name `new_name`.
// remove user: the first user file (in path order) named `name` keeps the user's accounts and
//   loses every group, or is deleted when it names no account.
// rename group: every user file whose `member of` holds `old_name` holds `new_name` instead (held
//   once when it was there already).
// remove group: every user file whose `member of` holds `name` loses it.
edit::FileChanges changes_for_rename_user_in_user_configs(const project::Corbel& corbel,
                                                          const graph::AccessGraph& graph,
                                                          std::string_view old_name,
                                                          std::string_view new_name);
edit::FileChanges changes_for_remove_user_config_files(const project::Corbel& corbel,
                                                       const graph::AccessGraph& graph,
                                                       std::string_view name);
edit::FileChanges changes_for_rename_group_in_user_configs(const project::Corbel& corbel,
                                                           const graph::AccessGraph& graph,
                                                           std::string_view old_name,
                                                           std::string_view new_name);
edit::FileChanges changes_for_remove_group_from_user_configs(const project::Corbel& corbel,
                                                             const graph::AccessGraph& graph,
                                                             std::string_view name);

}  // namespace corbel::core::config::users
