#pragma once
// Row merges and column reads over a plain effective-permission matrix, for tests that build a
// matrix by hand or look at one asset across users.

#include <functional>
#include <unordered_map>
#include <utility>

#include "core/model/effective_permission.hpp"
#include "core/model/matrix.hpp"

namespace corbel::test {

// Merges one user's row into the matrix: a cell already there is combined with the new one.
template <class UserKey, class AssetKey>
void merge_effective_permission_row(
    core::model::EffectivePermissionMatrix<UserKey, AssetKey>& matrix, const UserKey& user,
    core::model::EffectivePermissionRow<AssetKey> row) {
  auto it = matrix.find(user);
  if (it == matrix.end()) {
    matrix.emplace(user, std::move(row));
    return;
  }
  auto& existing_row = it->second;
  for (auto& [asset, cell] : row) {
    auto cell_it = existing_row.find(asset);
    if (cell_it == existing_row.end()) {
      existing_row.emplace(asset, std::move(cell));
    } else {
      core::model::merge_effective_permission_cells(cell_it->second, std::move(cell));
    }
  }
}

// Every user whose row holds a cell for `asset`, with a reference to that cell.
template <class UserKey, class Row, class AssetKey>
std::unordered_map<UserKey, std::reference_wrapper<const core::model::EffectivePermissionSet>>
get_effective_permission_column(const std::unordered_map<UserKey, Row>& matrix,
                                const AssetKey& asset) {
  std::unordered_map<UserKey, std::reference_wrapper<const core::model::EffectivePermissionSet>>
      column;
  for (const auto& [user, row] : matrix) {
    auto it = row.find(asset);
    if (it != row.end()) column.emplace(user, std::cref(it->second));
  }
  return column;
}

}  // namespace corbel::test
