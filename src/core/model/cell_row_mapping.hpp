#pragma once
// Renames the keys of shared rows (CellRow) without taking them apart: each layout is renamed
// once and each distinct row block once, so renaming a matrix costs its layouts and its distinct
// rows, not users x keys. The translation renames locators to global names this way and the
// graph build renames global names to node indices.
//
// A renamed row lists its keys as a map of the new keys would, filled in the row's order with
// room for all of them made first: the order the cell-by-cell renaming gives, so nothing that
// shows a row in its order changes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "common/flat_hash_map.hpp"
#include "common/shared_block.hpp"
#include "core/model/cell_row.hpp"

namespace corbel::core::model {

template <class From, class To, class FromHash = std::hash<From>, class ToHash = std::hash<To>>
class CellRowRenamer {
 public:
  using Source = CellRow<From, FromHash>;
  using Target = CellRow<To, ToHash>;

  // `rename` gives the new key of a key, or none when it has none.
  explicit CellRowRenamer(std::function<std::optional<To>(const From&)> rename)
      : rename_(std::move(rename)) {}

  // The row with its keys renamed; none when it cannot be renamed whole (a key without a new
  // key, two keys with one new key, keys outside its layout): the caller then renames it cell by
  // cell, with what that reports.
  std::optional<Target> rename(const Source& row) {
    if (row.empty()) return Target();
    if (row.has_extra() || row.layout() == nullptr) return std::nullopt;
    if (auto known = rows_.find(row.block()); known != rows_.end()) return known->second.second;
    const Renamed* layout = renamed_layout(*row.layout_block());
    if (layout == nullptr) return std::nullopt;
    FlatHashMap<std::uint32_t, EffectivePermissionSet> exceptions;
    exceptions.reserve(row.exceptions()->size());
    for (const auto& [pos, cell] : *row.exceptions()) {
      exceptions.try_emplace(layout->position[pos], cell);
    }
    Target out(layout->layout, *row.defaults(), std::move(exceptions));
    // The source row is kept so that its block's address names it while it is remembered.
    rows_.try_emplace(row.block(), row, out);
    return out;
  }

 private:
  struct Renamed {
    SharedBlock<typename Source::Layout> source;  // kept, so that its address stays its own
    SharedBlock<typename Target::Layout> layout;  // null when the layout cannot be renamed
    std::vector<std::uint32_t> position;          // the new position of each old one
  };

  const Renamed* renamed_layout(const SharedBlock<typename Source::Layout>& source) {
    auto [it, added] = layouts_.try_emplace(source.get());
    Renamed& out = it->second;
    if (!added) return out.layout ? &out : nullptr;
    out.source = source;
    const auto& keys = source->keys;
    FlatHashMap<To, std::uint32_t, ToHash> order;
    order.reserve(keys.size());
    for (std::uint32_t i = 0; i < keys.size(); ++i) {
      std::optional<To> key = rename_(keys[i]);
      if (!key || !order.try_emplace(std::move(*key), i).second) return nullptr;
    }
    auto* layout = new typename Target::Layout();
    layout->keys.reserve(keys.size());
    layout->groups.reserve(keys.size());
    layout->group_count = source->group_count;
    out.position.assign(keys.size(), 0);
    for (const auto& [key, old] : order) {
      out.position[old] = static_cast<std::uint32_t>(layout->keys.size());
      layout->keys.push_back(key);
      layout->groups.push_back(source->groups[old]);
    }
    layout->index();
    out.layout = SharedBlock<typename Target::Layout>(layout);
    return &out;
  }

  std::function<std::optional<To>(const From&)> rename_;
  FlatHashMap<const void*, Renamed> layouts_;
  FlatHashMap<const void*, std::pair<Source, Target>> rows_;
};

}  // namespace corbel::core::model
