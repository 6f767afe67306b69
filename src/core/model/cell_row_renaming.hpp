#pragma once
// Renames the keys of shared rows (CellRow) without taking them apart: each layout is renamed
// once and each distinct row block once, so renaming a matrix costs its layouts and its distinct
// rows, not users x keys. The translation renames cuals to global names this way and the
// graph build renames global names to node indices.
//
// A renamed row lists its keys as a map of the new keys would, filled in the row's order with
// room for all of them made first: the order the cell-by-cell renaming gives, so nothing that
// shows a row in its order changes.
//
// CellRowRenameJoiner does the same for a row that joins a user's row from another connector:
// the keys of both are disjoint, so the joined row is both rows side by side over one layout,
// made once per pair of layouts.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/flat_hash_map.hpp"
#include "common/hash_mix.hpp"
#include "common/shared_block.hpp"
#include "core/model/cell_row.hpp"

namespace corbel::core::model {

namespace cell_row_detail {

// Appends the keys of `source`, renamed, to `target` in the order that a map of the new keys with
// room for `room` keys, filled in the source's order, lists them (the order renaming cell by cell
// gives), their groups numbered after the target's own; `position` gets the new position of each
// old key. False, with `target` unchanged, when a key has no new key, two keys have one new key, or
// `taken` holds one.
template <class To, class ToHash, class SourceLayout, class Rename>
bool append_renamed(CellRowLayout<To, ToHash>& target, const SourceLayout& source,
                    const Rename& rename, std::size_t room,
                    std::type_identity_t<const FlatHashMap<To, std::uint32_t, ToHash>*> taken,
                    std::vector<std::uint32_t>& position) {
  const auto& keys = source.keys;
  FlatHashMap<To, std::uint32_t, ToHash> order;
  order.reserve(room);
  for (std::uint32_t i = 0; i < keys.size(); ++i) {
    std::optional<To> key = rename(keys[i]);
    if (!key || (taken != nullptr && taken->contains(*key)) ||
        !order.try_emplace(std::move(*key), i).second) {
      return false;
    }
  }
  const std::uint32_t group_offset = target.group_count;
  target.group_count += source.group_count;
  target.keys.reserve(target.keys.size() + keys.size());
  target.groups.reserve(target.groups.size() + keys.size());
  position.assign(keys.size(), 0);
  for (const auto& [key, old] : order) {
    position[old] = static_cast<std::uint32_t>(target.keys.size());
    target.keys.push_back(key);
    target.groups.push_back(group_offset + source.groups[old]);
  }
  return true;
}

}  // namespace cell_row_detail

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
    auto layout = std::make_unique<typename Target::Layout>();
    if (!cell_row_detail::append_renamed(*layout, *source, rename_, source->keys.size(), nullptr,
                                         out.position)) {
      return nullptr;
    }
    layout->index();
    out.layout = SharedBlock<typename Target::Layout>(layout.release());
    return &out;
  }

  std::function<std::optional<To>(const From&)> rename_;
  FlatHashMap<const void*, Renamed> layouts_;
  FlatHashMap<const void*, std::pair<Source, Target>> rows_;
};

// Joins a row of one connector (keys `From`, renamed to `To`) onto a user's row of another
// connector, whose keys are all different: the joined layout is the first row's keys in their
// order and then the renamed keys in the order that adding them one by one to the first row's
// map (with room for both made first) gives, which is the cell-by-cell merge's order. Each pair
// of layouts is joined once and each pair of distinct row blocks once.
template <class From, class To, class FromHash = std::hash<From>, class ToHash = std::hash<To>>
class CellRowRenameJoiner {
 public:
  using Source = CellRow<From, FromHash>;
  using Target = CellRow<To, ToHash>;

  explicit CellRowRenameJoiner(std::function<std::optional<To>(const From&)> rename)
      : rename_(std::move(rename)) {}

  // `first` followed by `second` renamed; none when they cannot be joined whole (a key without a
  // new key, two keys with one new key, a key both rows hold, keys outside a layout): the caller
  // then merges cell by cell, with what that reports.
  std::optional<Target> join(const Target& first, const Source& second) {
    if (first.empty() || second.empty() || first.has_extra() || second.has_extra() ||
        first.layout() == nullptr || second.layout() == nullptr) {
      return std::nullopt;
    }
    const std::pair<const void*, const void*> blocks{first.block(), second.block()};
    if (auto known = rows_.find(blocks); known != rows_.end()) return known->second.joined;
    const Joined* layout = joined_layout(*first.layout_block(), *second.layout_block());
    if (layout == nullptr) return std::nullopt;
    std::vector<EffectivePermissionSet> defaults = *first.defaults();
    defaults.insert(defaults.end(), second.defaults()->begin(), second.defaults()->end());
    FlatHashMap<std::uint32_t, EffectivePermissionSet> exceptions;
    exceptions.reserve(first.exceptions()->size() + second.exceptions()->size());
    for (const auto& [pos, cell] : *first.exceptions()) exceptions.try_emplace(pos, cell);
    for (const auto& [pos, cell] : *second.exceptions()) {
      exceptions.try_emplace(layout->position[pos], cell);
    }
    Target out(layout->layout, std::move(defaults), std::move(exceptions));
    // Both source rows are kept so that their blocks' addresses name them while remembered.
    rows_.try_emplace(blocks, JoinedRow{first, second, out});
    return out;
  }

 private:
  struct Joined {
    SharedBlock<typename Target::Layout> first;  // kept, so that the addresses stay their own
    SharedBlock<typename Source::Layout> second;
    SharedBlock<typename Target::Layout> layout;  // null when the layouts cannot be joined
    std::vector<std::uint32_t> position;          // the joined position of each of the second's
  };
  struct JoinedRow {
    Target first;
    Source second;
    Target joined;
  };
  struct PairHash {
    std::size_t operator()(const std::pair<const void*, const void*>& p) const {
      return hash_mix(hash_mix(2, std::hash<const void*>()(p.first)),
                      std::hash<const void*>()(p.second));
    }
  };

  const Joined* joined_layout(const SharedBlock<typename Target::Layout>& first,
                              const SharedBlock<typename Source::Layout>& second) {
    auto [it, added] = layouts_.try_emplace(std::make_pair(static_cast<const void*>(first.get()),
                                                           static_cast<const void*>(second.get())));
    Joined& out = it->second;
    if (!added) return out.layout ? &out : nullptr;
    out.first = first;
    out.second = second;
    auto layout = std::make_unique<typename Target::Layout>();
    layout->keys = first->keys;
    layout->groups = first->groups;
    layout->group_count = first->group_count;
    if (!cell_row_detail::append_renamed(*layout, *second, rename_,
                                         first->keys.size() + second->keys.size(),
                                         &first->positions, out.position) ||
        !layout->index()) {
      return nullptr;
    }
    out.layout = SharedBlock<typename Target::Layout>(layout.release());
    return &out;
  }

  std::function<std::optional<To>(const From&)> rename_;
  std::unordered_map<std::pair<const void*, const void*>, Joined, PairHash> layouts_;
  std::unordered_map<std::pair<const void*, const void*>, JoinedRow, PairHash> rows_;
};

}  // namespace corbel::core::model
