// The matrix queries, in all and counting only the Allow permissions that explore shows.

#include "core/graph/queries/access.hpp"

#include <unordered_set>

#include "core/graph/queries/tags.hpp"

namespace corbel::core::graph::queries {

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

// The tags of the assets of the user's row whose cells `keep` accepts, with those assets.
std::map<TagIndex, std::vector<AssetIndex>> assets_with_tags(
    const AccessGraph& graph, UserIndex user, bool (*keep)(const EffectivePermissionSet&)) {
  std::map<TagIndex, std::vector<AssetIndex>> out;
  const GraphMatrix& matrix = graph.effective_permissions();
  auto it = matrix.find(user);
  if (it == matrix.end()) return out;
  for (const auto& [asset, cell] : it->second) {
    if (!keep(cell)) continue;
    for (TagIndex tag : all_tags_for_asset(graph, asset)) out[tag].push_back(asset);
  }
  return out;
}

}  // namespace

CellRow<AssetIndex> user_accessible_assets(const AccessGraph& graph, UserIndex user) {
  const GraphMatrix& matrix = graph.effective_permissions();
  auto it = matrix.find(user);
  if (it == matrix.end()) return {};
  return it->second;
}

EffectivePermissionRow<AssetIndex> user_allowed_assets(const AccessGraph& graph, UserIndex user) {
  EffectivePermissionRow<AssetIndex> out;
  const GraphMatrix& matrix = graph.effective_permissions();
  auto it = matrix.find(user);
  if (it == matrix.end()) return out;
  for (const auto& [asset, cell] : it->second) {
    if (any_allow(cell)) out.emplace(asset, allowed_only(cell));
  }
  return out;
}

std::unordered_map<UserIndex, EffectivePermissionSet> users_allowed_on_asset(
    const AccessGraph& graph, AssetIndex asset) {
  std::unordered_map<UserIndex, EffectivePermissionSet> out;
  for (const auto& [user, row] : graph.effective_permissions()) {
    auto cell = row.find(asset);
    if (cell != row.end() && any_allow(cell->second)) out.emplace(user, allowed_only(cell->second));
  }
  return out;
}

std::unordered_map<UserIndex, std::set<AssetIndex>> users_allowed_on_assets(
    const AccessGraph& graph, const std::vector<AssetIndex>& assets) {
  std::unordered_map<UserIndex, std::set<AssetIndex>> out;
  if (assets.empty()) return out;
  const std::unordered_set<AssetIndex> wanted(assets.begin(), assets.end());
  for (const auto& [user, row] : graph.effective_permissions()) {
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

std::map<TagIndex, std::vector<AssetIndex>> user_allowed_assets_with_tags(const AccessGraph& graph,
                                                                          UserIndex user) {
  return assets_with_tags(graph, user, any_allow);
}

}  // namespace corbel::core::graph::queries
