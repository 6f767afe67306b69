#pragma once
// The effective-permission matrix: user key -> asset key -> set of effective permissions, with
// the merge rules shared by connector data, processed data and the access graph.

#include <unordered_map>
#include <utility>

#include "common/flat_hash_map.hpp"
#include "core/model/cell_row.hpp"
#include "core/model/effective_permission.hpp"

namespace corbel::core::model {

// A row holds one cell per asset, tens of thousands per user in a large account, so it is a flat
// map: a slot of key and set in place, with no node per cell.
template <class AssetKey>
using EffectivePermissionRow = FlatHashMap<AssetKey, EffectivePermissionSet>;

template <class UserKey, class AssetKey>
using EffectivePermissionMatrix = std::unordered_map<UserKey, EffectivePermissionRow<AssetKey>>;

// A matrix whose rows share their cells (CellRow): what a fetch hands on and what the graph holds,
// so that no step between the platform's answers and the graph file holds users x assets cells.
template <class UserKey, class AssetKey>
using SharedPermissionMatrix = std::unordered_map<UserKey, CellRow<AssetKey>>;

// Merges `incoming` into `existing` privilege by privilege; privileges only one side has are
// kept unchanged.
inline void merge_effective_permission_cells(EffectivePermissionSet& existing,
                                             EffectivePermissionSet incoming) {
  EffectivePermissionSet merged;
  merged.reserve(existing.size() + incoming.size());
  for (const auto& permission : existing) {
    EffectivePermission result = permission;
    if (auto other = incoming.take(permission.privilege)) result.merge(std::move(*other));
    merged.insert(std::move(result));
  }
  for (const auto& rest : incoming) merged.insert(rest);
  existing = std::move(merged);
}

}  // namespace corbel::core::model
