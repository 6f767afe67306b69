// The matrix queries that count only permissions of mode Allow, as the explore answers do.

#include <unordered_set>

#include "core/graph/access_graph.hpp"

namespace corbel::core::graph {

// The graph is made of the model's names, nodes and edges.
using namespace corbel::core::model;

namespace {

bool is_allow(const EffectivePermission& p) { return p.mode.kind == PermissionMode::Kind::Allow; }

bool any_allow(const EffectivePermissionSet& cell) {
  for (const auto& p : cell) {
    if (is_allow(p)) return true;
  }
  return false;
}

// The Allow permissions of a cell; a cell holding only Allow permissions is shared, not copied.
EffectivePermissionSet allowed_only(const EffectivePermissionSet& cell) {
  bool all = true;
  for (const auto& p : cell) all = all && is_allow(p);
  if (all) return cell;
  EffectivePermissionSet out;
  for (const auto& p : cell) {
    if (is_allow(p)) out.insert(p);
  }
  return out;
}

}  // namespace

EffectivePermissionRow<AssetIndex> AccessGraph::get_user_allowed_assets(UserIndex user) const {
  EffectivePermissionRow<AssetIndex> out;
  auto it = effective_permissions_.find(user);
  if (it == effective_permissions_.end()) return out;
  for (const auto& [asset, cell] : it->second) {
    if (any_allow(cell)) out.emplace(asset, allowed_only(cell));
  }
  return out;
}

std::unordered_map<UserIndex, EffectivePermissionSet> AccessGraph::get_users_allowed_on_asset(
    AssetIndex asset) const {
  std::unordered_map<UserIndex, EffectivePermissionSet> out;
  for (const auto& [user, row] : effective_permissions_) {
    auto cell = row.find(asset);
    if (cell != row.end() && any_allow(cell->second)) out.emplace(user, allowed_only(cell->second));
  }
  return out;
}

std::unordered_map<UserIndex, std::set<AssetIndex>> AccessGraph::get_users_allowed_on_assets(
    const std::vector<AssetIndex>& assets) const {
  std::unordered_map<UserIndex, std::set<AssetIndex>> out;
  if (assets.empty()) return out;
  const std::unordered_set<AssetIndex> wanted(assets.begin(), assets.end());
  for (const auto& [user, row] : effective_permissions_) {
    std::set<AssetIndex> found;
    // Walk whichever side is smaller: the user's row or the asked-for assets.
    if (row.size() < wanted.size()) {
      for (const auto& [asset, cell] : row) {
        if (wanted.contains(asset) && any_allow(cell)) found.insert(asset);
      }
    } else {
      for (AssetIndex asset : wanted) {
        auto cell = row.find(asset);
        if (cell != row.end() && any_allow(cell->second)) found.insert(asset);
      }
    }
    if (!found.empty()) out.emplace(user, std::move(found));
  }
  return out;
}

std::map<TagIndex, std::vector<AssetIndex>> AccessGraph::get_user_allowed_assets_with_tags(
    UserIndex user) const {
  return assets_with_tags(user, any_allow);
}

}  // namespace corbel::core::graph
