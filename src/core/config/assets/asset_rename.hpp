#pragma once
// Renaming a user or a group in the asset files, and taking one out of them: the grantee lists
// (`users`, `groups`) of every policy and default policy are edited, and the plan holds exactly
// the files whose document changed, with the writer's text for the edited document (their
// comments and layout are not kept); edit::apply_file_changes writes them and leaves other files
// byte for byte.
//
// Names are compared with the list entries as exact text; a connector-specific group is written
// with its connector prefix and "::". A name that no file mentions changes nothing, and a rename
// to a name already present merges the two (the lists and the policy collections are sets).

#include <filesystem>
#include <string_view>
#include <unordered_map>

#include "core/config/edit/file_changes.hpp"
#include "core/config/files/project_files.hpp"

namespace corbel::core::config::assets {

// Asset file path, as the asset-file search yields it (e.g. assets/sf/DB.yaml) -> its document.
using AssetConfigs = std::unordered_map<std::filesystem::path, files::YamlAssetDoc>;

// Reads and parses every asset file of the project at `project_dir` without checking it against
// the graph. The first error ends
// the call: the search's, "unable to read directory <dir>: <reason>" for a directory that cannot
// be read, "problem reading <path>" over the read error, "problem parsing <path>" over the parse
// error ("unable to parse configuration" for a file without a YAML document).
AssetConfigs read_asset_configs(const std::filesystem::path& project_dir);

// The edits of one document, in place; each runs over the policies and then the default policies
// and rebuilds both sets, so that elements that became equal merge. They return whether the name
// was found in any element.
//
// Rename: in every element whose list is present and holds the old name, the old name is replaced
// by the new one. Remove: the name leaves every list that holds it, a list left empty becomes
// absent, and every element that then has neither a `users` nor a `groups` list is dropped, also
// one that never mentioned the name.
bool rename_user_in_asset_doc(files::YamlAssetDoc& doc, std::string_view old_name,
                              std::string_view new_name);
bool rename_group_in_asset_doc(files::YamlAssetDoc& doc, std::string_view old_name,
                               std::string_view new_name);
bool remove_user_from_asset_doc(files::YamlAssetDoc& doc, std::string_view name);
bool remove_group_from_asset_doc(files::YamlAssetDoc& doc, std::string_view name);

// The new texts of the asset files of the project at `project_dir` whose document an edit
// changes, in path order, computed without writing anything. Errors: those of read_asset_configs
// and of the YAML writer.
edit::FileChanges changes_for_rename_user_in_asset_configs(const std::filesystem::path& project_dir,
                                                           std::string_view old_name,
                                                           std::string_view new_name);
edit::FileChanges changes_for_rename_group_in_asset_configs(
    const std::filesystem::path& project_dir, std::string_view old_name, std::string_view new_name);
edit::FileChanges changes_for_remove_user_from_asset_configs(
    const std::filesystem::path& project_dir, std::string_view name);
edit::FileChanges changes_for_remove_group_from_asset_configs(
    const std::filesystem::path& project_dir, std::string_view name);

}  // namespace corbel::core::config::assets
