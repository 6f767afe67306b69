// The matrix queries, in all and counting only the Allow permissions that explore shows.

#include "core/graph/queries/access.hpp"

#include <cstdint>
#include <vector>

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

CellRow<AssetIndex> TEST_user_accessible_assets(const AccessGraph& graph, UserIndex user) {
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
  using Row = CellRow<AssetIndex>;
  std::unordered_map<UserIndex, std::set<AssetIndex>> out;
  if (assets.empty()) return out;
  // The wanted assets by node index: a row's keys are tested without hashing.
  std::vector<AssetIndex> wanted_list;
  std::vector<bool> wanted(graph.graph().node_bound(), false);
  for (AssetIndex asset : assets) {
    if (asset.index.value >= wanted.size()) wanted.resize(asset.index.value + 1, false);
    if (!wanted[asset.index.value]) wanted_list.push_back(asset);
    wanted[asset.index.value] = true;
  }
  const auto is_wanted = [&](AssetIndex asset) {
    return asset.index.value < wanted.size() && wanted[asset.index.value];
  };

  // Rows share layouts and whole blocks: the answer of a block is worked out once, and where the
  // wanted assets sit in a layout larger than the list once per layout.
  std::unordered_map<const Row::Layout*, std::vector<std::uint32_t>> positions_by_layout;
  std::unordered_map<const void*, std::set<AssetIndex>> by_block;
  std::vector<bool> default_allows;

  auto allowed_in = [&](const Row& row) {
    std::set<AssetIndex> found;
    const Row::Layout* layout = row.layout();
    if (layout == nullptr || row.has_extra()) {
      for (const auto& [asset, cell] : row) {
        if (is_wanted(asset) && any_allow(cell)) found.insert(asset);
      }
      return found;
    }
    const auto& defaults = *row.defaults();
    const auto& exceptions = *row.exceptions();
    default_allows.assign(defaults.size(), false);
    for (std::size_t g = 0; g < defaults.size(); ++g) default_allows[g] = any_allow(defaults[g]);
    const auto visit = [&](std::uint32_t pos) {
      auto exception = exceptions.empty() ? exceptions.end() : exceptions.find(pos);
      const bool allows = exception != exceptions.end() ? any_allow(exception->second)
                                                        : default_allows[layout->groups[pos]];
      if (allows) found.insert(layout->keys[pos]);
    };
    if (layout->keys.size() <= wanted_list.size()) {
      for (std::uint32_t pos = 0; pos < layout->keys.size(); ++pos) {
        if (is_wanted(layout->keys[pos])) visit(pos);
      }
      return found;
    }
    auto [where, fresh] = positions_by_layout.try_emplace(layout);
    if (fresh) {
      for (AssetIndex asset : wanted_list) {
        if (auto it = layout->positions.find(asset); it != layout->positions.end()) {
          where->second.push_back(it->second);
        }
      }
    }
    for (std::uint32_t pos : where->second) visit(pos);
    return found;
  };

  for (const auto& [user, row] : graph.effective_permissions()) {
    const void* block = row.block();
    if (block == nullptr) continue;
    auto [it, fresh] = by_block.try_emplace(block);
    if (fresh) it->second = allowed_in(row);
    if (!it->second.empty()) out.emplace(user, it->second);
  }
  return out;
}

std::map<TagIndex, std::vector<AssetIndex>> user_allowed_assets_with_tags(const AccessGraph& graph,
                                                                          UserIndex user) {
  return assets_with_tags(graph, user, any_allow);
}

}  // namespace corbel::core::graph::queries
