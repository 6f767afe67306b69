#pragma once
// Turns rows given as (key, cell) entries into the shared form of CellRow: each distinct cell
// held once (equal cells made from separate blocks become one), each distinct key sequence one
// layout, and per row one default for each group of keys (the cell most of the group's keys hold)
// with only the other cells stored. The graph build shares its rows this way and the graph file
// writes the same parts.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/flat_hash_map.hpp"
#include "common/hash_mix.hpp"
#include "core/model/cell_row.hpp"

namespace corbel::core::model {

// Whether two cells hold equal permissions in the same order (the order a row shows them in).
inline bool same_cell(const EffectivePermissionSet& a, const EffectivePermissionSet& b) {
  if (a.shares_with(b)) return true;
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

inline std::size_t cell_hash(const EffectivePermissionSet& cell) {
  std::size_t h = cell.size();
  auto mix = [&](std::size_t v) { h = hash_mix(h, v); };
  const std::hash<std::string_view> text;
  for (const auto& p : cell) {
    mix(text(p.privilege));
    mix(static_cast<std::size_t>(p.mode.kind));
    mix(text(p.mode.other));
    mix(p.reasons.size());
    for (const auto& reason : p.reasons) mix(text(reason));
  }
  return h;
}

// A row in parts: its layout, the default cell of each of the layout's groups and the positions
// whose cells differ from their group's default, in position order. Cells and layouts are
// numbers of the sharer that made the parts.
struct CellRowParts {
  std::uint32_t layout = 0;
  std::vector<std::uint32_t> defaults;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> exceptions;  // position, cell
};

template <class Key, class Hash = std::hash<Key>>
class CellRowSharer {
 public:
  using Row = CellRow<Key, Hash>;
  using Layout = CellRowLayout<Key, Hash>;

  // `group_of` numbers the kind of a key: keys of one kind share a default cell.
  explicit CellRowSharer(std::function<std::uint32_t(const Key&)> group_of)
      : group_of_(std::move(group_of)) {}

  // The parts of the row of `entries` ((key, cell) pairs, each key once), in their order.
  template <class Entries>
  CellRowParts parts(const Entries& entries) {
    keys_.clear();
    ids_.clear();
    for (const auto& [key, cell] : entries) {
      keys_.push_back(key);
      ids_.push_back(cell_id(cell));
    }
    CellRowParts out;
    out.layout = layout_id();
    const Layout& layout = *layouts_[out.layout];
    // The most frequent cell of each group; of equally frequent ones the first numbered.
    tallies_.clear();
    out.defaults.assign(layout.group_count, 0);
    std::vector<std::uint32_t> best(layout.group_count, 0);
    for (std::size_t i = 0; i < ids_.size(); ++i) {
      const std::uint32_t group = layout.groups[i];
      const std::uint32_t n = ++tallies_[static_cast<std::uint64_t>(group) << 32 | ids_[i]];
      if (n > best[group] || (n == best[group] && ids_[i] < out.defaults[group])) {
        best[group] = n;
        out.defaults[group] = ids_[i];
      }
    }
    for (std::uint32_t i = 0; i < ids_.size(); ++i) {
      if (ids_[i] != out.defaults[layout.groups[i]]) out.exceptions.emplace_back(i, ids_[i]);
    }
    return out;
  }

  // The row of `entries` in the shared form.
  template <class Entries>
  Row share(const Entries& entries) {
    if (std::begin(entries) == std::end(entries)) return Row();
    CellRowParts p = parts(entries);
    return make_row(p);
  }

  // The same, with rows of equal parts made one block.
  template <class Entries>
  Row share_once(const Entries& entries) {
    if (std::begin(entries) == std::end(entries)) return Row();
    CellRowParts p = parts(entries);
    std::vector<std::uint32_t> key{p.layout};
    key.insert(key.end(), p.defaults.begin(), p.defaults.end());
    for (const auto& [pos, id] : p.exceptions) key.insert(key.end(), {pos, id});
    auto [it, added] = rows_.try_emplace(std::move(key));
    if (!added) return it->second;
    it->second = make_row(p);
    return it->second;
  }

  // The number of the cell, equal for equal cells.
  std::uint32_t cell_id(const EffectivePermissionSet& cell) {
    const void* block = cell.begin();
    if (block == last_block_) return last_id_;
    if (auto it = recent_.find(block); it != recent_.end())
      return remember(block, it->second.second);
    const std::size_t h = cell_hash(cell);
    auto& bucket = by_hash_[h];
    std::uint32_t id = 0;
    auto found = std::find_if(bucket.begin(), bucket.end(),
                              [&](std::uint32_t c) { return same_cell(cells_[c], cell); });
    if (found != bucket.end()) {
      id = *found;
    } else {
      id = static_cast<std::uint32_t>(cells_.size());
      cells_.push_back(cell);
      bucket.push_back(id);
    }
    // The recent blocks are kept alive while they are remembered, so that no other cell can come
    // to live at a remembered address.
    if (recent_.size() >= kRecentBlocks) recent_.clear();
    recent_.try_emplace(block, cell, id);
    return remember(block, id);
  }

  const std::vector<EffectivePermissionSet>& cells() const { return cells_; }
  const std::vector<SharedBlock<Layout>>& layouts() const { return layouts_; }

 private:
  static constexpr std::size_t kRecentBlocks = 4096;

  Row make_row(const CellRowParts& p) const {
    std::vector<EffectivePermissionSet> defaults;
    defaults.reserve(p.defaults.size());
    for (const auto id : p.defaults) defaults.push_back(cells_[id]);
    FlatHashMap<std::uint32_t, EffectivePermissionSet> exceptions;
    exceptions.reserve(p.exceptions.size());
    for (const auto& [pos, id] : p.exceptions) exceptions.try_emplace(pos, cells_[id]);
    return Row(layouts_[p.layout], std::move(defaults), std::move(exceptions));
  }

  std::uint32_t remember(const void* block, std::uint32_t id) {
    last_block_ = block;
    last_id_ = id;
    return id;
  }

  // The number of the layout of keys_, made when new.
  std::uint32_t layout_id() {
    std::size_t h = keys_.size();
    const Hash hash;
    for (const auto& key : keys_) h = hash_mix(h, hash(key));
    auto& bucket = layouts_by_hash_[h];
    for (const auto id : bucket) {
      if (layouts_[id]->keys == keys_) return id;
    }
    auto* layout = new Layout();
    layout->keys = keys_;
    layout->groups.reserve(keys_.size());
    // Groups are numbered in the order their first key comes.
    FlatHashMap<std::uint32_t, std::uint32_t> numbers;
    for (const auto& key : keys_) {
      auto [it, added] = numbers.try_emplace(group_of_(key), layout->group_count);
      if (added) ++layout->group_count;
      layout->groups.push_back(it->second);
    }
    layout->index();
    const auto id = static_cast<std::uint32_t>(layouts_.size());
    layouts_.emplace_back(layout);
    bucket.push_back(id);
    return id;
  }

  std::function<std::uint32_t(const Key&)> group_of_;
  std::vector<EffectivePermissionSet> cells_;
  std::unordered_map<std::size_t, std::vector<std::uint32_t>> by_hash_;
  FlatHashMap<const void*, std::pair<EffectivePermissionSet, std::uint32_t>> recent_;
  const void* last_block_ = reinterpret_cast<const void*>(1);
  std::uint32_t last_id_ = 0;
  std::vector<SharedBlock<Layout>> layouts_;
  std::unordered_map<std::size_t, std::vector<std::uint32_t>> layouts_by_hash_;
  FlatHashMap<std::vector<std::uint32_t>, Row, NumberListHash> rows_;
  std::vector<Key> keys_;
  std::vector<std::uint32_t> ids_;
  FlatHashMap<std::uint64_t, std::uint32_t> tallies_;
};

}  // namespace corbel::core::model
