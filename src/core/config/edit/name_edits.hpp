#pragma once
// The edits behind `rename` and `remove`: a user or a group given a new name, or taken out, across
// the user files, the groups file and the asset files.
//
// Each edit works out every change first, in this order: the user files (users/user_rename.hpp,
// which validates the groups file and the user files against the access graph), the groups file
// (users/groups_config.hpp: checked for a user edit, renamed or removed in for a group edit), the
// asset files (assets/asset_rename.hpp). The first error ends it before any file is touched: no
// graph, an invalid groups file or user files, an asset file that does not read or parse. Then the
// changed files are written, each atomically, in the same order (user files, groups file, asset
// files). A write that fails there ends the edit with its error; the files written before it keep
// their new text, it and the files after it keep their old text, and nothing is rolled back.
//
// An edit that would change no file is refused: "no project file names the <kind> `<name>`, so
// nothing was changed; ...". A rename onto the name of an existing user (a user file's `name`) or
// group (an entry of the groups file) is refused too, since it would merge the two: "the <kind>
// `<new>` exists already, so renaming `<old>` to it would merge the two; ...". Both are found
// before any file is touched.

#include <string_view>

#include "core/config/edit/file_changes.hpp"
#include "core/project/corbel.hpp"

namespace corbel::core::config::edit {

// Every file change of an edit, in the order they are made; nothing is written.
FileChanges changes_for_rename_user_references(const project::Corbel& corbel,
                                               const graph::AccessGraph& graph,
                                               std::string_view old_name,
                                               std::string_view new_name);
FileChanges changes_for_remove_user_references(const project::Corbel& corbel,
                                               const graph::AccessGraph& graph,
                                               std::string_view name);
FileChanges changes_for_rename_group_references(const project::Corbel& corbel,
                                                const graph::AccessGraph& graph,
                                                std::string_view old_name,
                                                std::string_view new_name);
FileChanges changes_for_remove_group_references(const project::Corbel& corbel,
                                                const graph::AccessGraph& graph,
                                                std::string_view name);

}  // namespace corbel::core::config::edit
