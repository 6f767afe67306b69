// The cell of one user on one asset: which grants reach the user, whether the user owns the
// asset or leads its project chain, and the site role, combined once per distinct combination and
// kept in the writing thread's own tables.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tableau/model/kind_evaluation.hpp"

namespace corbel::tableau::model::evaluation {

// Each thread needs a writer of its own, since cell_of and combined change its tables without a
// lock.
KindEvaluation::Writer KindEvaluation::new_writer() const {
  Writer writer;
  for (std::size_t r = 0; r < kRoles; ++r) writer.role_cells[r] = own_copy(role_cells_[r]);
  return writer;
}

// The role must be a real site role, never kNoRole: it indexes the role cells, and the results of
// general_cell are dereferenced unchecked.
EffectivePermissionSet KindEvaluation::cell_of(Writer& writer, std::size_t a, Slot slot,
                                               std::uint32_t role) {
  const AssetEntry& item = entries_[a];
  if (item.grants.size() > kTabledGrants) return *general_cell(writer, item, slot, role);
  const bool owner = item.owner == slot;
  std::uint32_t list = 0;
  if (item.leaders != nullptr && test_bit(item.leaders->slots, slot)) {
    list = item.leaders->list_of.at(slot);
  }
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < item.grants.size(); ++i) {
    if (reaches(item.grants[i], slot)) mask |= 1U << i;
  }
  // With nothing but the role to apply, the ready cell is returned and the table does not grow.
  if (mask == 0 && !owner && list == 0) return writer.role_cells[role];
  if (list >= (1U << 15)) return *general_cell(writer, item, slot, role);
  // The role takes bits 0 to 3, the owner bit 4, the grant mask bits 5 to 12, the list bits 13 to
  // 27 and the asset the rest, so kTabledGrants may not exceed 8. Asset 2, list 1, grants 0 and 2
  // (mask 5), owner and role 3 pack to 536879283.
  const std::uint64_t packed = (std::uint64_t{a} << 28) | (std::uint64_t{list} << 13) |
                               (std::uint64_t{mask} << 5) | ((owner ? 1U : 0U) << 4) | role;
  auto [found, added] = writer.table.try_emplace(packed);
  if (!added) return found->second;
  auto& entry = found->second;
  auto& key = writer.key;
  key.assign({role, owner ? 1U : 0U});
  // User atoms come first, then group atoms, each run closed by its marker, as combined expects.
  // Role 3, owner, user atom 7 and group atom 4 give 3, 1, 7, kUserRulesEnd, 4, kLeaders.
  for (const bool to_group : {false, true}) {
    for (std::size_t i = 0; i < item.grants.size(); ++i) {
      if (((mask >> i) & 1U) != 0 && item.grants[i].to_group == to_group) {
        key.push_back(item.grants[i].atom);
      }
    }
    key.push_back(to_group ? kLeaders : kUserRulesEnd);
  }
  if (list != 0) {
    const auto& cells = item.leaders->lists[list];
    key.insert(key.end(), cells.begin(), cells.end());
  }
  entry = combined(writer, key);
  return entry;
}

// Builds the same key as cell_of without the packed form, so it has no limit on grants or lists.
std::optional<EffectivePermissionSet> KindEvaluation::general_cell(Writer& writer,
                                                                   const AssetEntry& item,
                                                                   Slot slot, std::uint32_t role) {
  const bool owner = item.owner == slot;
  std::vector<std::uint32_t> key = {role, owner ? 1U : 0U};
  for (const bool to_group : {false, true}) {
    for (const GrantRef& grant : item.grants) {
      if (grant.to_group == to_group && reaches(grant, slot)) key.push_back(grant.atom);
    }
    key.push_back(to_group ? kLeaders : kUserRulesEnd);
  }
  if (item.leaders != nullptr && test_bit(item.leaders->slots, slot)) {
    for (const auto& [leader, cell] : item.leaders->leaders) {
      if (leader == slot) key.push_back(cell);
    }
  }
  if (role == kNoRole && key.size() == 4) return std::nullopt;
  return combined(writer, key);
}

const EffectivePermissionSet& KindEvaluation::combined(Writer& writer,
                                                       const std::vector<std::uint32_t>& key) {
  const auto known = writer.combined.find(key);
  if (known != writer.combined.end()) return known->second;
  // The user's own rules decide every capability they name; the group rules decide the rest.
  EffectivePermissionSet cell;
  // Positions 0 and 1 hold the role and the owner flag. Both markers must be present, as the loops
  // stop at nothing else.
  std::size_t i = 2;
  for (; key[i] != kUserRulesEnd; ++i) fold_rules(cell, atoms_[key[i]]);
  EffectivePermissionSet groups;
  for (++i; key[i] != kLeaders; ++i) fold_rules(groups, atoms_[key[i]]);
  if (cell.empty()) {
    cell = groups;
  } else {
    for (const auto& entry : groups) {
      // An own deny of Read therefore stands against a group's allow, while a capability only the
      // group names is added.
      if (!cell.contains(entry.privilege)) cell.insert(entry);
    }
  }
  if (key[1] != 0) merge_into(cell, owner_cell_);
  for (++i; i < key.size(); ++i) merge_into(cell, atoms_[key[i]]);
  // kNoRole has no cell in role_cells_, so it must not be used as an index.
  if (key[0] != kNoRole) merge_into(cell, role_cells_[key[0]]);
  return writer.combined.emplace(key, own_copy(cell)).first->second;
}

}  // namespace corbel::tableau::model::evaluation
