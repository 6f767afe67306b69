/*
 * Edits user and group names in parsed asset documents and turns the changed documents into new
 * file texts, writing nothing to disk. A project-wide call loads every asset file, runs one edit
 * over each document in place and keeps the text of those for which the edit returned true. The
 * public edits differ only in the pointers to members they pass on, which pick the `users` or the
 * `groups` list, so the same templates serve policies and default policies. Elements of a set
 * cannot be changed while they are in it, so each edit takes them out and inserts the results into
 * a fresh set.
 */
#include "core/config/assets/asset_rename.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "core/config/assets/asset_config.hpp"

namespace corbel::core::config::assets {

namespace {

using files::YamlAssetDoc;
using files::YamlDefaultPolicy;
using files::YamlPolicy;
using NameList = std::optional<std::set<std::string>>;

// Rebuilds `elements` from the result of `edit_element` on each of them (none: the element is
// dropped), so that edited elements take their new place in the order and equal ones merge.
template <class Element, class EditElement>
void rebuild(std::set<Element>& elements, EditElement edit_element) {
  std::set<Element> result;
  while (!elements.empty()) {
    // Elements in a std::set are const; extracting the node gives a mutable value that can be
    // moved out instead of copied. It also shrinks the set, which is what ends the loop.
    Element element = std::move(elements.extract(elements.begin()).value());
    if (std::optional<Element> kept = edit_element(std::move(element)))
      result.insert(std::move(*kept));
  }
  elements = std::move(result);
}

// The caller picks the list through `list`. Renaming ann to bob in {ann, bob} erases ann and finds
// bob already there, which leaves {bob}.
template <class Element>
bool rename_in(std::set<Element>& elements, NameList Element::*list, const std::string& old_name,
               const std::string& new_name) {
  bool found = false;
  rebuild(elements, [&](Element element) -> std::optional<Element> {
    NameList& names = element.*list;
    // The new name goes in only where the old one was erased; otherwise it would gain access
    // through elements that never named the old one.
    if (names && names->erase(old_name) > 0) {
      names->insert(new_name);
      found = true;
    }
    return element;
  });
  return found;
}

template <class Element>
bool remove_from(std::set<Element>& elements, NameList Element::*list, const std::string& name) {
  bool found = false;
  rebuild(elements, [&](Element element) -> std::optional<Element> {
    NameList& names = element.*list;
    if (names && names->erase(name) > 0) {
      found = true;
      // The list has to become absent here, because the test below looks at presence and not at
      // emptiness. With users {ann} and no groups, removing ann drops the element; with groups
      // {ops} it stays, without `users`.
      if (names->empty()) names.reset();
    }
    // Dropping an element here does not set `found`, so a document counts as changed only when the
    // name itself was erased somewhere.
    if (!element.users && !element.groups) return std::nullopt;
    return element;
  });
  return found;
}

bool rename_in_doc(YamlAssetDoc& doc, NameList YamlPolicy::*policy_list,
                   NameList YamlDefaultPolicy::*default_list, std::string_view old_name,
                   std::string_view new_name) {
  // The sets hold std::string and their erase takes that type, so the views are copied once here
  // instead of once per element.
  const std::string from(old_name);
  const std::string to(new_name);
  // Both calls run before the results are combined. Written as one `||` expression, a hit in the
  // policies would skip the default policies.
  const bool in_policies = rename_in(doc.policies, policy_list, from, to);
  const bool in_defaults = rename_in(doc.default_policies, default_list, from, to);
  return in_policies || in_defaults;
}

bool remove_from_doc(YamlAssetDoc& doc, NameList YamlPolicy::*policy_list,
                     NameList YamlDefaultPolicy::*default_list, std::string_view name) {
  const std::string removed(name);
  const bool in_policies = remove_from(doc.policies, policy_list, removed);
  const bool in_defaults = remove_from(doc.default_policies, default_list, removed);
  return in_policies || in_defaults;
}

// Reads every asset file, applies `edit_doc` to each document and returns the texts of those it
// changed, in path order so that the writes happen in the same order on every run.
template <class EditDoc>
edit::FileChanges changes_for_asset_edit(const std::filesystem::path& project_dir,
                                         EditDoc edit_doc) {
  AssetConfigs configs = read_asset_configs(project_dir);
  // The map has no useful order, so pointers to its entries are sorted and the documents stay
  // where they are. The pointers hold because nothing is inserted or erased after this.
  std::vector<AssetConfigs::value_type*> entries;
  entries.reserve(configs.size());
  for (auto& entry : configs) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });

  edit::FileChanges changes;
  for (auto* entry : entries) {
    // The edit works on the document inside `configs`, so the text made below is that of the
    // edited document.
    if (!edit_doc(entry->second)) continue;
    changes.push_back(
        edit::FileChange{.path = entry->first, .content = files::to_yaml(entry->second)});
  }
  return changes;
}

}  // namespace

AssetConfigs read_asset_configs(const std::filesystem::path& project_dir) {
  auto paths = get_asset_config_paths(project_dir);
  AssetConfigs configs;
  while (auto item = paths.next()) {
    glob::throw_if_unreadable(*item);
    // Taken before the path is moved into the map, since both error contexts need it.
    const std::string shown = item->path.string();
    const std::string text = with_context(
        "problem reading " + shown, [&] { return fs::read_file_below(project_dir, item->path); });
    YamlAssetDoc doc =
        with_context("problem parsing " + shown, [&] { return parse_asset_doc(text); });
    configs.insert_or_assign(std::move(item->path), std::move(doc));
  }
  return configs;
}

bool rename_user_in_asset_doc(YamlAssetDoc& doc, std::string_view old_name,
                              std::string_view new_name) {
  return rename_in_doc(doc, &YamlPolicy::users, &YamlDefaultPolicy::users, old_name, new_name);
}

bool rename_group_in_asset_doc(YamlAssetDoc& doc, std::string_view old_name,
                               std::string_view new_name) {
  return rename_in_doc(doc, &YamlPolicy::groups, &YamlDefaultPolicy::groups, old_name, new_name);
}

bool remove_user_from_asset_doc(YamlAssetDoc& doc, std::string_view name) {
  return remove_from_doc(doc, &YamlPolicy::users, &YamlDefaultPolicy::users, name);
}

bool remove_group_from_asset_doc(YamlAssetDoc& doc, std::string_view name) {
  return remove_from_doc(doc, &YamlPolicy::groups, &YamlDefaultPolicy::groups, name);
}

edit::FileChanges changes_for_rename_user_in_asset_configs(const std::filesystem::path& project_dir,
                                                           std::string_view old_name,
                                                           std::string_view new_name) {
  return changes_for_asset_edit(project_dir, [&](YamlAssetDoc& doc) {
    return rename_user_in_asset_doc(doc, old_name, new_name);
  });
}

edit::FileChanges changes_for_rename_group_in_asset_configs(
    const std::filesystem::path& project_dir, std::string_view old_name,
    std::string_view new_name) {
  return changes_for_asset_edit(project_dir, [&](YamlAssetDoc& doc) {
    return rename_group_in_asset_doc(doc, old_name, new_name);
  });
}

edit::FileChanges changes_for_remove_user_from_asset_configs(
    const std::filesystem::path& project_dir, std::string_view name) {
  return changes_for_asset_edit(
      project_dir, [&](YamlAssetDoc& doc) { return remove_user_from_asset_doc(doc, name); });
}

edit::FileChanges changes_for_remove_group_from_asset_configs(
    const std::filesystem::path& project_dir, std::string_view name) {
  return changes_for_asset_edit(
      project_dir, [&](YamlAssetDoc& doc) { return remove_group_from_asset_doc(doc, name); });
}

}  // namespace corbel::core::config::assets
