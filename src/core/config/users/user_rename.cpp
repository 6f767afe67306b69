#include "core/config/users/user_rename.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/config/files/project_files.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/config/users/users_config.hpp"
#include "core/project/paths.hpp"

namespace corbel::core::config::users {

namespace {

// The validated user files in path order, so that edits visit and write them the same way on
// every run.
std::vector<std::pair<std::filesystem::path, UserYaml>> validated_user_files(
    const project::Corbel& corbel, const graph::AccessGraph& graph) {
  const GroupConfig groups = get_validated_group_config(corbel, &graph);
  UserConfig config = get_validated_user_config(corbel, graph, groups);
  std::vector<std::pair<std::filesystem::path, UserYaml>> files(
      std::make_move_iterator(config.begin()), std::make_move_iterator(config.end()));
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return files;
}

// The rewritten text of every user file that `edit_record` changes.
template <class EditRecord>
edit::FileChanges changes_for_user_edit(const project::Corbel& corbel,
                                        const graph::AccessGraph& graph, EditRecord edit_record) {
  edit::FileChanges changes;
  for (auto& [path, record] : validated_user_files(corbel, graph)) {
    if (!edit_record(record)) continue;
    changes.push_back(edit::FileChange{.path = path, .content = files::to_yaml(record)});
  }
  return changes;
}

}  // namespace

edit::FileChanges changes_for_rename_user_in_user_configs(const project::Corbel& corbel,
                                                          const graph::AccessGraph& graph,
                                                          std::string_view old_name,
                                                          std::string_view new_name) {
  return changes_for_user_edit(corbel, graph, [&](UserYaml& record) {
    if (record.name != old_name) return false;
    record.name = std::string(new_name);
    return true;
  });
}

edit::FileChanges changes_for_remove_user_config_files(const project::Corbel& corbel,
                                                       const graph::AccessGraph& graph,
                                                       std::string_view name) {
  for (auto& [path, record] : validated_user_files(corbel, graph)) {
    if (record.name != name) continue;
    // While the user has accounts, the file stays with them and without groups: a user file that
    // went missing would be refused, and written back with the user's groups by the next fetch;
    // kept like this, the next plan revokes every membership of the user, and fetches keep it so.
    if (record.identifiers.empty())
      return {edit::FileChange{.path = path, .content = std::nullopt}};
    record.member_of.clear();
    return {edit::FileChange{.path = path, .content = files::to_yaml(record)}};
  }
  return {};
}

edit::FileChanges changes_for_rename_group_in_user_configs(const project::Corbel& corbel,
                                                           const graph::AccessGraph& graph,
                                                           std::string_view old_name,
                                                           std::string_view new_name) {
  return changes_for_user_edit(corbel, graph, [&](UserYaml& record) {
    if (record.member_of.erase(std::string(old_name)) == 0) return false;
    record.member_of.insert(std::string(new_name));
    return true;
  });
}

edit::FileChanges changes_for_remove_group_from_user_configs(const project::Corbel& corbel,
                                                             const graph::AccessGraph& graph,
                                                             std::string_view name) {
  return changes_for_user_edit(corbel, graph, [&](UserYaml& record) {
    return record.member_of.erase(std::string(name)) > 0;
  });
}

}  // namespace corbel::core::config::users
