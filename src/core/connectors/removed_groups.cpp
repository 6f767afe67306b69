/*
 * Collects the names of the groups a plan removes, then strips them from the memberships and
 * grantees of the other diffs. The names are gathered once, before anything is edited, and each
 * later step tests against that set.
 */
#include "core/connectors/removed_groups.hpp"

#include <variant>

namespace corbel::core::connectors {
namespace {

void erase_all(NameSet& names, const NameSet& removed) {
  std::erase_if(names, [&](const std::string& name) { return removed.contains(name); });
}

// Drops the grantees that are removed groups from every diff, then the diffs left empty.
template <class Diff>
void drop_removed_grantees(std::vector<Diff>& diffs, const NameSet& removed) {
  // Only `groups` is filtered, so a user who shares a removed group's name keeps the entry.
  for (auto& diff : diffs) {
    std::erase_if(diff.groups, [&](const auto& entry) { return removed.contains(entry.first); });
  }
  std::erase_if(diffs, [](const Diff& diff) { return diff.users.empty() && diff.groups.empty(); });
}

}  // namespace

NameSet removed_groups(const LocalConnectorDiffs& diffs) {
  NameSet out;
  for (const auto& diff : diffs.groups) {
    if (std::holds_alternative<LocalGroupDiffDetails::Remove>(diff.details.value)) {
      out.insert(diff.group);
    }
  }
  return out;
}

LocalConnectorDiffs without_removed_group_mentions(LocalConnectorDiffs diffs) {
  const NameSet removed = removed_groups(diffs);
  if (removed.empty()) return diffs;
  // A Modify whose sets become empty here stays in the list, unlike the user and policy diffs
  // below. Adding a group with member_of {a, b} while a is removed leaves {b}.
  for (auto& diff : diffs.groups) {
    if (auto* add = std::get_if<LocalGroupDiffDetails::Add>(&diff.details.value)) {
      erase_all(add->member_of, removed);
    } else if (auto* modify = std::get_if<LocalGroupDiffDetails::Modify>(&diff.details.value)) {
      erase_all(modify->member_of_added, removed);
      erase_all(modify->member_of_removed, removed);
    }
  }
  for (auto& diff : diffs.users) {
    erase_all(diff.groups_added, removed);
    erase_all(diff.groups_removed, removed);
  }
  // A diff that adds group a and leaves group b is dropped only when both are removed.
  std::erase_if(diffs.users, [](const LocalUserDiff& diff) {
    return diff.groups_added.empty() && diff.groups_removed.empty();
  });
  drop_removed_grantees(diffs.policies, removed);
  drop_removed_grantees(diffs.default_policies, removed);
  return diffs;
}

}  // namespace corbel::core::connectors
