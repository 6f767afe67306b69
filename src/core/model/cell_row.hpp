#pragma once
// A row of the effective-permission matrix held by what its cells share: the row's keys in order
// (a layout, shared by every row over the same keys), one default cell per group of keys (a kind
// of asset) and the cells that differ from their group's default. Most users of an account hold
// the same cell for most assets ("no usage on the parent", a role's grants), so a row costs its
// exceptions, not its keys, and equal rows are one block.
//
// A row reads like a map from key to cell: the layout's keys in layout order, then the keys
// added outside the layout in the order of their hash map (the same for the same additions, not
// the order they were added in). Changing a row copies its block first when another row shares
// it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/flat_hash_map.hpp"
#include "common/shared_block.hpp"
#include "core/model/effective_permission.hpp"

namespace corbel::core::model {

// The keys of a row in order, each with the group whose default cell it takes.
template <class Key, class Hash = std::hash<Key>>
struct CellRowLayout : SharedCount {
  std::vector<Key> keys;
  std::vector<std::uint32_t> groups;  // the group of each key, below group_count
  std::uint32_t group_count = 0;
  FlatHashMap<Key, std::uint32_t, Hash> positions;

  // Indexes the keys; false when one is there twice.
  bool index() {
    positions.reserve(keys.size());
    for (std::uint32_t i = 0; i < keys.size(); ++i) {
      if (!positions.try_emplace(keys[i], i).second) return false;
    }
    return true;
  }
};

template <class Key, class Hash = std::hash<Key>>
class CellRow {
  struct Data;

 public:
  using Layout = CellRowLayout<Key, Hash>;
  using Cell = EffectivePermissionSet;

  // What iterating yields: the key and its cell, both references into the row.
  struct Entry {
    const Key& first;
    const Cell& second;
  };

  class const_iterator {
   public:
    const_iterator() = default;
    Entry operator*() const {
      if (pos_ < layout_size()) return Entry{d_->layout->keys[pos_], d_->cell_at(pos_)};
      return Entry{extra_->first, extra_->second};
    }
    struct Arrow {
      Entry entry;
      const Entry* operator->() const { return &entry; }
    };
    Arrow operator->() const { return Arrow{**this}; }
    const_iterator& operator++() {
      if (pos_ < layout_size()) {
        ++pos_;
      } else {
        ++extra_;
      }
      return *this;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.pos_ == b.pos_ && a.extra_ == b.extra_;
    }

   private:
    friend class CellRow;
    std::size_t layout_size() const { return d_ && d_->layout ? d_->layout->keys.size() : 0; }
    const_iterator(const Data* data, std::size_t pos,
                   typename FlatHashMap<Key, Cell, Hash>::const_iterator extra)
        : d_(data), pos_(pos), extra_(extra) {}
    const Data* d_ = nullptr;
    std::size_t pos_ = 0;
    typename FlatHashMap<Key, Cell, Hash>::const_iterator extra_{};
  };
  using iterator = const_iterator;

  CellRow() = default;
  // A row over `layout` with one default per group and the cells that differ, by position.
  CellRow(SharedBlock<Layout> layout, std::vector<Cell> defaults,
          FlatHashMap<std::uint32_t, Cell> exceptions) {
    auto* d = new Data();
    d->layout = std::move(layout);
    d->defaults = std::move(defaults);
    d->exceptions = std::move(exceptions);
    d_ = SharedBlock<Data>(d);
  }

  std::size_t size() const { return d_ ? d_->layout_size() + d_->extra.size() : 0; }
  bool empty() const { return size() == 0; }

  const_iterator begin() const {
    if (!d_) return const_iterator();
    return const_iterator(d_.get(), 0, d_->extra.begin());
  }
  const_iterator end() const {
    if (!d_) return const_iterator();
    return const_iterator(d_.get(), d_->layout_size(), d_->extra.end());
  }
  const_iterator find(const Key& key) const {
    if (!d_) return end();
    if (d_->layout) {
      if (auto it = d_->layout->positions.find(key); it != d_->layout->positions.end()) {
        return const_iterator(d_.get(), it->second, d_->extra.begin());
      }
    }
    if (auto it = d_->extra.find(key); it != d_->extra.end()) {
      return const_iterator(d_.get(), d_->layout_size(), it);
    }
    return end();
  }
  bool contains(const Key& key) const { return find(key) != end(); }
  const Cell& at(const Key& key) const {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("CellRow::at");
    return it->second;
  }

  // The cell of `key`, added empty when the row has none: for writing. It makes the row's block
  // its own first (a copy when another row shares it) and, for a key of the layout, keeps the
  // cell as a cell that differs from its default; read with find or at, which change nothing.
  Cell& operator[](const Key& key) { return cell_for_write(key); }
  void insert_or_assign(const Key& key, Cell cell) { cell_for_write(key) = std::move(cell); }
  // Adds the cell unless the row has one for `key`; true when added.
  bool try_emplace(const Key& key, Cell cell) {
    if (contains(key)) return false;
    cell_for_write(key) = std::move(cell);
    return true;
  }
  // As a map's emplace: the key's entry and whether the cell was added.
  std::pair<const_iterator, bool> emplace(const Key& key, Cell cell) {
    const bool added = try_emplace(key, std::move(cell));
    return {find(key), added};
  }
  // Room for `n` keys outside the layout.
  void reserve(std::size_t n) { own().extra.reserve(n); }

  // The parts, for the graph file: none of them when the row is empty.
  const Layout* layout() const { return d_ ? d_->layout.get() : nullptr; }
  const SharedBlock<Layout>* layout_block() const { return d_ ? &d_->layout : nullptr; }
  // The default cell of each of the layout's groups, and the cells that differ by position.
  const std::vector<Cell>* defaults() const { return d_ ? &d_->defaults : nullptr; }
  const FlatHashMap<std::uint32_t, Cell>* exceptions() const {
    return d_ ? &d_->exceptions : nullptr;
  }
  // Whether the row holds keys outside its layout.
  bool has_extra() const { return d_ && !d_->extra.empty(); }
  // The row's block, the same for rows that share it; null for an empty row never changed.
  const void* block() const { return d_.get(); }
  // Whether both rows share one block: equal without a comparison.
  bool shares_with(const CellRow& other) const { return d_ == other.d_; }

  // Same keys with equal cells, in any order.
  friend bool operator==(const CellRow& a, const CellRow& b) {
    if (a.shares_with(b)) return true;
    if (a.size() != b.size()) return false;
    for (const auto& [key, cell] : a) {
      auto it = b.find(key);
      if (it == b.end() || !(it->second == cell)) return false;
    }
    return true;
  }

 private:
  struct Data : SharedCount {
    SharedBlock<Layout> layout;
    std::vector<Cell> defaults;                   // by group
    FlatHashMap<std::uint32_t, Cell> exceptions;  // by position in the layout
    FlatHashMap<Key, Cell, Hash> extra;           // keys outside the layout

    std::size_t layout_size() const { return layout ? layout->keys.size() : 0; }
    const Cell& cell_at(std::size_t pos) const {
      if (!exceptions.empty()) {
        if (auto it = exceptions.find(static_cast<std::uint32_t>(pos)); it != exceptions.end()) {
          return it->second;
        }
      }
      return defaults[layout->groups[pos]];
    }
  };

  Cell& cell_for_write(const Key& key) {
    Data& d = own();
    if (d.layout) {
      if (auto it = d.layout->positions.find(key); it != d.layout->positions.end()) {
        const std::uint32_t pos = it->second;
        return d.exceptions.try_emplace(pos, d.defaults[d.layout->groups[pos]]).first->second;
      }
    }
    return d.extra[key];
  }

  Data& own() {
    if (!d_) {
      d_ = SharedBlock<Data>(new Data());
    } else if (!d_.unique()) {
      d_ = SharedBlock<Data>(new Data(*d_));
    }
    return *d_;
  }

  SharedBlock<Data> d_;
};

}  // namespace corbel::core::model
