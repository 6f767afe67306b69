#include "core/config/edit/references.hpp"

#include <optional>
#include <utility>

#include "core/config/assets/asset_rename.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/config/users/user_rename.hpp"

namespace corbel::core::config::edit {

namespace {

void append_change(FileChanges& changes, std::optional<FileChange> change) {
  if (change) changes.push_back(std::move(*change));
}

}  // namespace

FileChanges plan_rename_user_references(const project::Corbel& corbel, std::string_view old_name,
                                        std::string_view new_name) {
  FileChanges changes = users::plan_rename_user_in_user_configs(corbel, old_name, new_name);
  users::check_group_config(corbel);
  append_file_changes(changes, assets::plan_rename_user_in_asset_configs(old_name, new_name));
  return changes;
}

FileChanges plan_remove_user_references(const project::Corbel& corbel, std::string_view name) {
  FileChanges changes = users::plan_remove_user_config_files(corbel, name);
  users::check_group_config(corbel);
  append_file_changes(changes, assets::plan_remove_user_from_asset_configs(name));
  return changes;
}

FileChanges plan_rename_group_references(const project::Corbel& corbel, std::string_view old_name,
                                         std::string_view new_name) {
  FileChanges changes = users::plan_rename_group_in_user_configs(corbel, old_name, new_name);
  append_change(changes, users::plan_rename_group_in_group_config(corbel, old_name, new_name));
  append_file_changes(changes, assets::plan_rename_group_in_asset_configs(old_name, new_name));
  return changes;
}

FileChanges plan_remove_group_references(const project::Corbel& corbel, std::string_view name) {
  FileChanges changes = users::plan_remove_group_from_user_configs(corbel, name);
  append_change(changes, users::plan_remove_group_from_group_config(corbel, name));
  append_file_changes(changes, assets::plan_remove_group_from_asset_configs(name));
  return changes;
}

void rename_user_references(const project::Corbel& corbel, std::string_view old_name,
                            std::string_view new_name) {
  apply_file_changes(plan_rename_user_references(corbel, old_name, new_name));
}

void remove_user_references(const project::Corbel& corbel, std::string_view name) {
  apply_file_changes(plan_remove_user_references(corbel, name));
}

void rename_group_references(const project::Corbel& corbel, std::string_view old_name,
                             std::string_view new_name) {
  apply_file_changes(plan_rename_group_references(corbel, old_name, new_name));
}

void remove_group_references(const project::Corbel& corbel, std::string_view name) {
  apply_file_changes(plan_remove_group_references(corbel, name));
}

}  // namespace corbel::core::config::edit
