/*
 * Works out a rename or removal as one list of unwritten changes, which apply_file_changes can
 * carry out. Each public function starts the list with the user files, deals with the groups file,
 * then appends the asset files, so the order of the list is also the order of writing. The
 * refusals come last, because an unknown name shows only as a list that is still empty. They
 * throw, which drops the whole list.
 */
#include "core/config/edit/name_edits.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "common/error.hpp"
#include "core/config/assets/asset_rename.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/config/users/user_rename.hpp"
#include "core/config/users/users_config.hpp"

namespace corbel::core::config::edit {

namespace {

// The groups file is a single file, so its edit gives one change or none; none leaves the list as
// it was, which refuse_unknown_name relies on.
void append_change(FileChanges& changes, std::optional<FileChange> change) {
  if (change) changes.push_back(std::move(*change));
}

// An edit that would change no file names something that no file holds: most likely a typo, so
// it is refused rather than reported as done.
void refuse_unknown_name(const FileChanges& changes, std::string_view kind, std::string_view name) {
  if (!changes.empty()) return;
  throw Error(fmt::format(
      "no project file names the {} `{}`, so nothing was changed; check the name (names are "
      "compared exactly, case and connector prefix included)",
      kind, name));
}

// A rename onto a name in use would merge two users or two groups into one.
void refuse_existing_target(bool exists, std::string_view kind, std::string_view old_name,
                            std::string_view new_name) {
  if (!exists) return;
  throw Error(fmt::format(
      "the {} `{}` exists already, so renaming `{}` to it would merge the two; choose a name "
      "that no {} has",
      kind, new_name, old_name, kind));
}

// Looks in the project files as they stand on disk, since the pending changes are not written yet.
// The groups are loaded first because validating the user files needs them. Only the `name` of a
// user counts, not the path of its file.
bool user_name_in_use(const project::Corbel& corbel, const graph::AccessGraph& graph,
                      std::string_view name) {
  const auto groups = users::get_validated_group_config(corbel, &graph);
  for (const auto& [path, user] : users::get_validated_user_config(corbel, graph, groups)) {
    if (user.name == name) return true;
  }
  return false;
}

// Only names from the groups file count here; a group mentioned solely in a user or asset file
// does not make the name taken.
bool group_name_in_use(const project::Corbel& corbel, const graph::AccessGraph& graph,
                       std::string_view name) {
  return users::config_group_names(users::get_validated_group_config(corbel, &graph))
      .contains(std::string(name));
}

}  // namespace

FileChanges changes_for_rename_user_references(const project::Corbel& corbel,
                                               const graph::AccessGraph& graph,
                                               std::string_view old_name,
                                               std::string_view new_name) {
  FileChanges changes =
      users::changes_for_rename_user_in_user_configs(corbel, graph, old_name, new_name);
  // Called for its error alone, as a user edit adds no change to the groups file. Its place here
  // makes that error come before one from the asset files.
  users::check_group_config(corbel, &graph);
  append_file_changes(changes, assets::changes_for_rename_user_in_asset_configs(
                                   corbel.project_dir, old_name, new_name));
  // Renaming `ana` to `ana` skips this check, which would otherwise find `ana` itself and report a
  // merge. For two different names it comes before the check for an unknown name: renaming a
  // missing `bob` to an existing `ana` reports that `ana` exists.
  if (old_name != new_name) {
    refuse_existing_target(user_name_in_use(corbel, graph, new_name), "user", old_name, new_name);
  }
  refuse_unknown_name(changes, "user", old_name);
  return changes;
}

// There is no new name that could collide, so the empty list is the only refusal made here. One
// mention in an asset file is enough to pass it, even if no user file changes.
FileChanges changes_for_remove_user_references(const project::Corbel& corbel,
                                               const graph::AccessGraph& graph,
                                               std::string_view name) {
  FileChanges changes = users::changes_for_remove_user_config_files(corbel, graph, name);
  users::check_group_config(corbel, &graph);
  append_file_changes(changes,
                      assets::changes_for_remove_user_from_asset_configs(corbel.project_dir, name));
  refuse_unknown_name(changes, "user", name);
  return changes;
}

FileChanges changes_for_rename_group_references(const project::Corbel& corbel,
                                                const graph::AccessGraph& graph,
                                                std::string_view old_name,
                                                std::string_view new_name) {
  FileChanges changes =
      users::changes_for_rename_group_in_user_configs(corbel, graph, old_name, new_name);
  // Unlike the user edits, this step can add a change of its own, placed between those of the user
  // files and the asset files.
  append_change(changes,
                users::changes_for_rename_group_in_group_config(corbel, graph, old_name, new_name));
  append_file_changes(changes, assets::changes_for_rename_group_in_asset_configs(
                                   corbel.project_dir, old_name, new_name));
  // The target is looked up in the groups file on disk, which still holds the old name; equal
  // names are let through for the same reason as in the user rename.
  if (old_name != new_name) {
    refuse_existing_target(group_name_in_use(corbel, graph, new_name), "group", old_name, new_name);
  }
  refuse_unknown_name(changes, "group", old_name);
  return changes;
}

FileChanges changes_for_remove_group_references(const project::Corbel& corbel,
                                                const graph::AccessGraph& graph,
                                                std::string_view name) {
  FileChanges changes = users::changes_for_remove_group_from_user_configs(corbel, graph, name);
  append_change(changes, users::changes_for_remove_group_from_group_config(corbel, graph, name));
  append_file_changes(
      changes, assets::changes_for_remove_group_from_asset_configs(corbel.project_dir, name));
  // Checked after all three sources, so a group left only in user or asset files can still be
  // removed.
  refuse_unknown_name(changes, "group", name);
  return changes;
}

}  // namespace corbel::core::config::edit
