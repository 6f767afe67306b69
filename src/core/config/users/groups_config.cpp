/*
 * Loads the groups file, checks it and derives edited versions of it. Validation reads the file
 * once, gathers the findings of two passes (references and connectors, then names that differ in
 * case) into one list, and throws only when both are done. The rename and remove plans start from
 * that validated config, build a changed copy and return its YAML text, or nothing when no entry
 * was touched. Writing to disk is a separate step that the plans do not take.
 */
#include "core/config/users/groups_config.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/text/control_chars.hpp"
#include "common/text/unicode_case.hpp"
#include "core/config/files/name_places.hpp"
#include "core/project/paths.hpp"

namespace corbel::core::config::users {

namespace {

constexpr std::string_view kPrefixSeparator = "::";

// A name of the file as a finding quotes it: names may hold control characters.
std::string shown(std::string_view name) { return text::escape_control(name); }

// Collects findings instead of throwing at the first, so one run shows everything there is to
// correct. `names` is built before the loop because an entry may list a group that comes later in
// the file.
ErrorList group_config_findings(const GroupConfig& config,
                                const project::ConnectorMap& connectors) {
  const auto names = config_group_names(config);
  ErrorList findings;
  // Lives across all entries, since the clash it detects is between two groups: if both give `eng`
  // as their name on `pg`, the second insertion fails and is reported.
  std::set<std::pair<model::ConnectorNamespace, std::string>> seen_identifiers;

  for (const GroupYaml& entry : config) {
    auto [prefix, local_name] = split_group_name_prefix(entry.name);
    if (prefix && !connectors.contains(*prefix)) {
      findings.push_back(fmt::format(
          "configuration specifies a group `{}` with the prefix `{}` but there is no connector "
          "`{}` in the project",
          shown(local_name), shown(*prefix), shown(*prefix)));
    }

    for (const std::string& parent : entry.member_of) {
      if (!names.contains(parent)) {
        findings.push_back(fmt::format(
            "configuration refers to group `{}`, but there is no group with that name in the "
            "configuration",
            shown(parent)));
      }
      auto parent_prefix = split_group_name_prefix(parent).first;
      // Compared only when both names have a prefix, so a generic group may be listed by a
      // connector-specific one and the other way round. A parent that is unknown and also on
      // another connector yields two findings.
      if (prefix && parent_prefix && *prefix != *parent_prefix) {
        findings.push_back(fmt::format(
            "{}, a connector-specific group, cannot have group members from other connectors ({})",
            shown(entry.name), shown(parent)));
      }
    }

    for (const auto& [connector, connector_name] : entry.identifiers) {
      if (!connectors.contains(connector)) {
        findings.push_back(fmt::format(
            "configuration refers to a connector called `{}`, but there is no connector with that "
            "name in the project",
            shown(connector)));
      }
      if (!seen_identifiers.emplace(connector, connector_name).second) {
        findings.push_back(
            fmt::format("the {}-specific group name, `{}` was assigned to more than one group",
                        shown(connector), shown(connector_name)));
      }
    }
  }
  return findings;
}

// The groups of the graph as the groups file names them ("<connector>::<name>").
std::vector<std::string> graph_group_names(const graph::AccessGraph* graph) {
  std::vector<std::string> out;
  if (graph == nullptr) return out;
  for (const auto& [name, index] : graph->store().nodes.groups) {
    if (const auto* group = name.get_if<model::GroupName>()) {
      out.push_back(group->origin + std::string(kPrefixSeparator) + group->name);
    }
  }
  // add_case_findings searches this list with binary_search, which needs it sorted; the order also
  // makes the suggested name the same on every run.
  std::sort(out.begin(), out.end());
  return out;
}

// A name that equals a group of the file or of the platform but for case is most likely that
// group mistyped: read as it stands it would create a new group beside it and move its members
// over. The platform holding both names (quoted identifiers) is the exception.
void add_case_findings(const GroupConfig& config, const project::Corbel& corbel,
                       const graph::AccessGraph* graph, ErrorList& findings) {
  const std::vector<std::string> on_platform = graph_group_names(graph);
  // Every known name (the platform's, then the file's) under its case-folded form, in that order,
  // so that each entry is compared with the names that fold alike only.
  std::unordered_map<std::string, std::vector<const std::string*>> known;
  // Stores pointers to the strings, not copies, so `on_platform` and `config` must stay alive and
  // unchanged for as long as `known` is used.
  const auto add_known = [&](const std::string& name) {
    known[text::unicode_lowercase(name)].push_back(&name);
  };
  for (const std::string& name : on_platform) add_known(name);
  for (const GroupYaml& entry : config) add_known(entry.name);
  // Gives the first known name that folds alike but is spelled differently, or null. Platform
  // names were added first, so they are suggested ahead of names from the file.
  const auto same_but_for_case = [&](const std::string& name) -> const std::string* {
    const auto alike = known.find(text::unicode_lowercase(name));
    if (alike == known.end()) return nullptr;
    for (const std::string* other : alike->second) {
      if (*other != name) return other;
    }
    return nullptr;
  };
  // Filled at the first finding and reused for later ones; it serves only to locate names, so a
  // file without case findings is not read a second time.
  std::optional<std::string> text;
  const auto path = project::groups_file(corbel.project_dir);
  for (const GroupYaml& entry : config) {
    // An exact match on the platform settles the matter, even if another spelling exists there
    // too. Without a graph the list is empty and entries are compared with each other only: `Eng`
    // and `eng` then give two findings, each naming the other.
    if (std::binary_search(on_platform.begin(), on_platform.end(), entry.name)) continue;
    const std::string* existing = same_but_for_case(entry.name);
    if (existing == nullptr) continue;
    if (!text) text = fs::read_file_below(corbel.project_dir, path);
    findings.push_back(fmt::format(
        "{}: the group `{}`{} equals the group `{}` but for case; did you mean `{}`? (names are "
        "compared exactly: this would be a new group beside it)",
        path.lexically_relative(corbel.project_dir).string(), entry.name,
        config::files::position_text(config::files::find_value_mark(*text, "name", entry.name)),
        *existing, *existing));
  }
}

// The groups file's new text, when an edit changed it.
std::optional<edit::FileChange> groups_file_change(const project::Corbel& corbel,
                                                   const std::optional<GroupConfig>& config) {
  if (!config) return std::nullopt;
  return edit::FileChange{.path = project::groups_file(corbel.project_dir),
                          .content = files::to_yaml(*config)};
}

}  // namespace

GroupConfig read_group_config_file(const std::filesystem::path& project_dir) {
  const auto path = project::groups_file(project_dir);
  std::error_code ec;
  // Only a definite "not there" ends here. When the check itself fails, `ec` is set and control
  // goes on to the read below.
  if (!std::filesystem::exists(path, ec) && !ec) {
    // Read as no groups, a missing file would have every group and membership revoked.
    throw Error(fmt::format(
        "{}: the groups file is missing; it lists every group of the project: restore it (from "
        "version control), or run `corbel bootstrap --overwrite` to write every project file "
        "again from the last fetch",
        path.lexically_relative(project_dir).string()));
  }
  const std::string text = fs::read_file_below(project_dir, path);
  auto documents = config::files::with_file_path(
      path, [&] { return config::files::from_yaml_documents<GroupConfig>(text); });
  if (documents.empty()) throw Error(path.string() + ": unable to parse group configuration file");
  return std::move(documents.front());
}

std::pair<std::optional<std::string>, std::string> split_group_name_prefix(std::string_view name) {
  // Splits at the first separator: `a::b::c` gives `a` and `b::c`. A name that starts with the
  // separator has an empty prefix, which still counts as a prefix and is not the same as having
  // none.
  auto at = name.find(kPrefixSeparator);
  if (at == std::string_view::npos) return {std::nullopt, std::string(name)};
  return {std::string(name.substr(0, at)), std::string(name.substr(at + kPrefixSeparator.size()))};
}

std::unordered_set<std::string> config_group_names(const GroupConfig& config) {
  std::unordered_set<std::string> names;
  for (const GroupYaml& entry : config) names.insert(entry.name);
  return names;
}

GroupConfig get_validated_group_config(const project::Corbel& corbel,
                                       const graph::AccessGraph* graph) {
  GroupConfig config = read_group_config_file(corbel.project_dir);
  ErrorList findings = group_config_findings(config, corbel.connectors);
  // Appends to the same list, so it must run before the emptiness test for its findings to count.
  add_case_findings(config, corbel, graph, findings);
  if (!findings.empty()) {
    throw FindingsError("configuration is invalid:", std::move(findings));
  }
  return config;
}

void check_group_config(const project::Corbel& corbel, const graph::AccessGraph* graph) {
  get_validated_group_config(corbel, graph);
}

bool rename_group_in_group_entry(GroupYaml& entry, std::string_view old_name,
                                 std::string_view new_name) {
  bool changed = false;
  // Names are compared whole, prefix included: renaming `eng` leaves `pg::eng` alone.
  if (entry.name == old_name) {
    entry.name = std::string(new_name);
    changed = true;
  }
  if (auto it = entry.member_of.find(std::string(old_name)); it != entry.member_of.end()) {
    // Elements of a set cannot be changed in place, hence erase and insert. If the new name was
    // already listed, it is still held once.
    entry.member_of.erase(it);
    entry.member_of.insert(std::string(new_name));
    changed = true;
  }
  return changed;
}

std::optional<GroupConfig> group_config_with_group_renamed(const GroupConfig& config,
                                                           std::string_view old_name,
                                                           std::string_view new_name) {
  // The config's entries are ordered by their fields and cannot be edited where they are, so the
  // edit works on a vector and the result is built anew, which sorts the entries again.
  std::vector<GroupYaml> entries(config.begin(), config.end());
  bool changed = false;
  for (GroupYaml& entry : entries) {
    // The call stands left of `||` on purpose: the other way round, the first change would
    // short-circuit it and later entries would keep the old name.
    changed = rename_group_in_group_entry(entry, old_name, new_name) || changed;
  }
  if (!changed) return std::nullopt;
  return GroupConfig(entries.begin(), entries.end());
}

std::optional<GroupConfig> group_config_without_group(const GroupConfig& config,
                                                      std::string_view name) {
  const std::string removed(name);
  GroupConfig result;
  bool changed = false;
  // Copies each entry, so that `member_of` can be edited and the entry moved into the result while
  // `config` stays as it was. Removing `a` from the entries `a` and `b` (member of `a`) leaves `b`
  // with no parents.
  for (GroupYaml entry : config) {
    if (entry.name == removed) {
      changed = true;
      continue;
    }
    if (entry.member_of.erase(removed) > 0) changed = true;
    result.insert(std::move(entry));
  }
  if (!changed) return std::nullopt;
  return result;
}

std::optional<edit::FileChange> changes_for_rename_group_in_group_config(
    const project::Corbel& corbel, const graph::AccessGraph& graph, std::string_view old_name,
    std::string_view new_name) {
  // An invalid file throws here before any edit is planned. The renamed config is not validated
  // again, so findings that the new name causes do not show up at this point.
  return groups_file_change(
      corbel, group_config_with_group_renamed(get_validated_group_config(corbel, &graph), old_name,
                                              new_name));
}

std::optional<edit::FileChange> changes_for_remove_group_from_group_config(
    const project::Corbel& corbel, const graph::AccessGraph& graph, std::string_view name) {
  return groups_file_change(
      corbel, group_config_without_group(get_validated_group_config(corbel, &graph), name));
}

void write_group_config_file(const GroupConfig& config, const std::filesystem::path& project_dir) {
  // The text is complete before the file is touched, so a failure to serialize leaves the old file
  // in place.
  const std::string text = config::files::to_yaml(config);
  fs::ConfinedDir(project_dir).write_file(project::groups_file(project_dir), text);
}

}  // namespace corbel::core::config::users
