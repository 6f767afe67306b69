#pragma once
// The groups file, groups/groups.yaml: reading it, validating it against the project's
// connectors, writing it back, and the plans of the rename and remove edits of group names in it.
//
// A group name of the form "<connector>::<name>" is a connector-specific group that exists on
// that connector only; any other name is a generic group, which stands for one group on every
// connector that can write groups.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/config/edit/file_changes.hpp"
#include "core/config/files/project_files.hpp"
#include "core/config/users/error_list.hpp"
#include "core/project/corbel.hpp"

namespace corbel::core::config::users {

using config::files::GroupYaml;

// The groups file's entries, sorted field by field (name first). Entries equal in every field are
// held once; entries that share a name but differ otherwise are kept apart.
using GroupConfig = config::files::GroupsYaml;

// Reads and parses the groups file of the project at `project_dir` without validating it. Every
// YAML document must read as a group list; the first one is returned. Errors: "groups/groups.yaml:
// the groups file is missing; ..." with what to do; the file system's (unchanged), the YAML
// reader's (unchanged), "unable to parse group configuration file" for a text without documents.
GroupConfig read_group_config_file(const std::filesystem::path& project_dir);

// For a name containing "::", the text before its first occurrence and the text after it;
// otherwise no prefix and the whole name.
std::pair<std::optional<std::string>, std::string> split_group_name_prefix(std::string_view name);

// The `name` of every entry.
std::unordered_set<std::string> config_group_names(const GroupConfig& config);

// Reads the groups file and checks it against the project's connectors: prefixes and
// `identifiers` name connectors of the project, `member of` names groups of the file and stays on
// the entry's connector, and no connector-specific name is given to two groups. Every finding is
// collected; the error is "configuration is invalid:", a line feed and the findings as an error
// list. Reading errors are returned unchanged. With `graph` (the project's graph, when there is
// one), a name equal but for case to one of its groups is refused, unless the graph holds both.
GroupConfig get_validated_group_config(const project::Corbel& corbel,
                                       const graph::AccessGraph* graph);

// get_validated_group_config with the result dropped.
void check_group_config(const project::Corbel& corbel, const graph::AccessGraph* graph);

// Renames `old_name` to `new_name` in the entry's `name` and `member of`; `identifiers` and the
// description stay. True when something changed.
bool rename_group_in_group_entry(GroupYaml& entry, std::string_view old_name,
                                 std::string_view new_name);

// The groups file with `old_name` renamed in every entry (rename_group_in_group_entry), entries
// that became equal merged; none when no entry changed.
std::optional<GroupConfig> group_config_with_group_renamed(const GroupConfig& config,
                                                           std::string_view old_name,
                                                           std::string_view new_name);

// The groups file without the entries named `name` and without `name` in any `member of`; none
// when nothing changed.
std::optional<GroupConfig> group_config_without_group(const GroupConfig& config,
                                                      std::string_view name);

// The new text of the groups file for a group rename or removal (group_config_with_group_renamed,
// group_config_without_group on the validated file); none when the file does not change. Errors:
// those of get_validated_group_config and the writer's.
std::optional<edit::FileChange> changes_for_rename_group_in_group_config(
    const project::Corbel& corbel, const graph::AccessGraph& graph, std::string_view old_name,
    std::string_view new_name);
std::optional<edit::FileChange> changes_for_remove_group_from_group_config(
    const project::Corbel& corbel, const graph::AccessGraph& graph, std::string_view name);

// Writes the groups file of the project at `project_dir` whole (creating the `groups` directory
// when needed); the old file is replaced only once the new one is complete.
void write_group_config_file(const GroupConfig& config, const std::filesystem::path& project_dir);

}  // namespace corbel::core::config::users
