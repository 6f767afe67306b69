#pragma once
// An open-addressing hash map for large maps of small values: one array of slots holding the
// key/value pairs in place and one control byte per slot, probed linearly. A map of a few
// million entries costs its slots and one byte each, where a node-based map costs a heap node,
// a bucket pointer and a cached hash per entry.
//
// It offers the part of the std::unordered_map interface this code base uses, with the same
// meaning: try_emplace and insert leave their arguments untouched when the key is present,
// iteration yields pairs of key and value. It differs in three ways. A rehash (growing past
// seven eighths of the capacity, or reserve) moves the entries and so invalidates iterators and
// references; erase does not move any other entry. The entries are std::pair<K, V>, so that a
// rehash can move keys instead of copying them: a key must not be changed through an iterator.
// Iteration order is the slot order: not sorted, but the same for the same sequence of
// insertions and erasures.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

namespace corbel {

template <class Key, class Value, class Hash = std::hash<Key>, class KeyEqual = std::equal_to<Key>>
class FlatHashMap {
 public:
  using key_type = Key;
  using mapped_type = Value;
  using value_type = std::pair<Key, Value>;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using hasher = Hash;
  using key_equal = KeyEqual;
  using reference = value_type&;
  using const_reference = const value_type&;

 private:
  // Control bytes: an empty slot, an erased one (probing goes on past it), or a full slot whose
  // byte holds seven bits of the key's hash so that most mismatches need no key comparison.
  static constexpr std::uint8_t kEmpty = 0;
  static constexpr std::uint8_t kErased = 1;
  static constexpr std::uint8_t kFullBit = 0x80;
  static constexpr size_type kMinCapacity = 16;

  template <bool Const>
  class Iter {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = FlatHashMap::value_type;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<Const, const value_type&, value_type&>;
    using pointer = std::conditional_t<Const, const value_type*, value_type*>;

    Iter() = default;
    // A mutable iterator converts to a constant one.
    template <bool C = Const, class = std::enable_if_t<C>>
    Iter(const Iter<false>& other) : ctrl_(other.ctrl_), end_(other.end_), slot_(other.slot_) {}

    reference operator*() const { return *slot_; }
    pointer operator->() const { return slot_; }
    Iter& operator++() {
      ++ctrl_;
      ++slot_;
      skip_free();
      return *this;
    }
    Iter operator++(int) {
      Iter old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const Iter& a, const Iter& b) { return a.slot_ == b.slot_; }

   private:
    friend class FlatHashMap;
    friend class Iter<!Const>;
    Iter(const std::uint8_t* ctrl, const std::uint8_t* end, pointer slot)
        : ctrl_(ctrl), end_(end), slot_(slot) {}
    void skip_free() {
      while (ctrl_ != end_ && (*ctrl_ & kFullBit) == 0) {
        ++ctrl_;
        ++slot_;
      }
    }

    const std::uint8_t* ctrl_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    pointer slot_ = nullptr;
  };

 public:
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  FlatHashMap() = default;
  FlatHashMap(std::initializer_list<value_type> items) {
    reserve(items.size());
    for (const auto& item : items) insert(item);
  }
  template <class InputIt>
  FlatHashMap(InputIt first, InputIt last) {
    for (; first != last; ++first) insert(*first);
  }
  FlatHashMap(const FlatHashMap& other) : hash_(other.hash_), equal_(other.equal_) {
    if (other.size_ == 0) return;
    allocate(other.capacity_);
    // Same capacity and hash: each entry goes to the slot it has in `other`, so the copy
    // iterates in the same order.
    try {
      for (size_type i = 0; i < other.capacity_; ++i) {
        if (other.ctrl_[i] & kFullBit) {
          ::new (static_cast<void*>(slots_ + i)) value_type(other.slots_[i]);
          ++size_;
        }
        ctrl_[i] = other.ctrl_[i];
      }
    } catch (...) {
      release();
      throw;
    }
    erased_ = other.erased_;
  }
  FlatHashMap(FlatHashMap&& other) noexcept
      : hash_(std::move(other.hash_)), equal_(std::move(other.equal_)) {
    steal(other);
  }
  FlatHashMap& operator=(const FlatHashMap& other) {
    if (this != &other) {
      FlatHashMap copy(other);
      swap(copy);
    }
    return *this;
  }
  FlatHashMap& operator=(FlatHashMap&& other) noexcept {
    if (this != &other) {
      release();
      hash_ = std::move(other.hash_);
      equal_ = std::move(other.equal_);
      steal(other);
    }
    return *this;
  }
  ~FlatHashMap() { release(); }

  void swap(FlatHashMap& other) noexcept {
    using std::swap;
    swap(hash_, other.hash_);
    swap(equal_, other.equal_);
    swap(ctrl_, other.ctrl_);
    swap(slots_, other.slots_);
    swap(capacity_, other.capacity_);
    swap(size_, other.size_);
    swap(erased_, other.erased_);
  }
  friend void swap(FlatHashMap& a, FlatHashMap& b) noexcept { a.swap(b); }

  size_type size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // The number of slots; the map grows before more than seven eighths of them are in use.
  size_type capacity() const noexcept { return capacity_; }

  iterator begin() noexcept {
    iterator it(ctrl_, ctrl_ + capacity_, slots_);
    it.skip_free();
    return it;
  }
  iterator end() noexcept {
    return iterator(ctrl_ + capacity_, ctrl_ + capacity_, slots_ + capacity_);
  }
  const_iterator begin() const noexcept {
    const_iterator it(ctrl_, ctrl_ + capacity_, slots_);
    it.skip_free();
    return it;
  }
  const_iterator end() const noexcept {
    return const_iterator(ctrl_ + capacity_, ctrl_ + capacity_, slots_ + capacity_);
  }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }

  iterator find(const Key& key) {
    const size_type i = find_index(key);
    return i == npos ? end() : iterator_at(i);
  }
  const_iterator find(const Key& key) const {
    const size_type i = find_index(key);
    return i == npos ? end() : const_iterator_at(i);
  }
  bool contains(const Key& key) const { return find_index(key) != npos; }
  size_type count(const Key& key) const { return contains(key) ? 1 : 0; }

  Value& at(const Key& key) {
    const size_type i = find_index(key);
    if (i == npos) throw std::out_of_range("FlatHashMap::at: no such key");
    return slots_[i].second;
  }
  const Value& at(const Key& key) const {
    const size_type i = find_index(key);
    if (i == npos) throw std::out_of_range("FlatHashMap::at: no such key");
    return slots_[i].second;
  }

  // Inserts (key, Value(args...)) unless the key is present; the arguments are left untouched
  // when it is.
  template <class K, class... Args>
  std::pair<iterator, bool> try_emplace(K&& key, Args&&... args) {
    if constexpr (!std::is_same_v<std::remove_cvref_t<K>, Key>) {
      return try_emplace(Key(std::forward<K>(key)), std::forward<Args>(args)...);
    } else {
      const std::uint64_t mixed = mixed_hash(key);
      auto [i, found] = prepare_insert(key, mixed);
      if (found) return {iterator_at(i), false};
      ::new (static_cast<void*>(slots_ + i))
          value_type(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                     std::forward_as_tuple(std::forward<Args>(args)...));
      if (ctrl_[i] == kErased) --erased_;
      ctrl_[i] = tag(mixed);
      ++size_;
      return {iterator_at(i), true};
    }
  }
  std::pair<iterator, bool> insert(const value_type& item) {
    return try_emplace(item.first, item.second);
  }
  std::pair<iterator, bool> insert(value_type&& item) {
    return try_emplace(std::move(item.first), std::move(item.second));
  }
  template <class P, class = std::enable_if_t<std::is_constructible_v<value_type, P&&>>>
  std::pair<iterator, bool> insert(P&& item) {
    return try_emplace(std::forward<P>(item).first, std::forward<P>(item).second);
  }
  template <class InputIt>
  void insert(InputIt first, InputIt last) {
    for (; first != last; ++first) insert(*first);
  }
  template <class K, class V>
  std::pair<iterator, bool> emplace(K&& key, V&& value) {
    return try_emplace(std::forward<K>(key), std::forward<V>(value));
  }
  template <class K, class V>
  std::pair<iterator, bool> insert_or_assign(K&& key, V&& value) {
    auto result = try_emplace(std::forward<K>(key), std::forward<V>(value));
    if (!result.second) result.first->second = std::forward<V>(value);
    return result;
  }
  Value& operator[](const Key& key) { return try_emplace(key).first->second; }
  Value& operator[](Key&& key) { return try_emplace(std::move(key)).first->second; }

  size_type erase(const Key& key) {
    const size_type i = find_index(key);
    if (i == npos) return 0;
    erase_at(i);
    return 1;
  }
  // Removes the entry and returns the iterator to the next one; no other entry moves.
  iterator erase(const_iterator pos) {
    const size_type i = static_cast<size_type>(pos.slot_ - slots_);
    erase_at(i);
    iterator next = iterator_at(i);
    ++next;
    return next;
  }
  iterator erase(iterator pos) { return erase(const_iterator(pos)); }

  void clear() noexcept {
    destroy_all();
    if (capacity_ != 0) std::memset(ctrl_, kEmpty, capacity_);
    size_ = 0;
    erased_ = 0;
  }

  // Makes room for `n` entries without a rehash.
  void reserve(size_type n) {
    if (n <= max_load(capacity_) - erased_) return;
    rehash_to(capacity_for(n));
  }

  // Equal sizes and every entry of one present in the other with an equal value.
  friend bool operator==(const FlatHashMap& a, const FlatHashMap& b) {
    if (a.size_ != b.size_) return false;
    for (const auto& [key, value] : a) {
      const size_type i = b.find_index(key);
      if (i == npos || !(b.slots_[i].second == value)) return false;
    }
    return true;
  }

 private:
  static constexpr size_type npos = static_cast<size_type>(-1);

  static size_type max_load(size_type capacity) { return capacity - capacity / 8; }
  static size_type capacity_for(size_type n) {
    size_type capacity = kMinCapacity;
    while (max_load(capacity) < n) capacity *= 2;
    return capacity;
  }

  // The hash spread over all bits, so that hashes that differ only in their high bits (or an
  // identity hash of small integers) still spread over the slots.
  std::uint64_t mixed_hash(const Key& key) const {
    return static_cast<std::uint64_t>(hash_(key)) * 0x9E3779B97F4A7C15ull;
  }
  size_type home(std::uint64_t mixed) const {
    return static_cast<size_type>(mixed >> (64 - std::countr_zero(capacity_)));
  }
  static std::uint8_t tag(std::uint64_t mixed) {
    return static_cast<std::uint8_t>(kFullBit | (mixed & 0x7F));
  }

  size_type find_index(const Key& key) const {
    if (size_ == 0) return npos;
    const std::uint64_t mixed = mixed_hash(key);
    const std::uint8_t t = tag(mixed);
    const size_type mask = capacity_ - 1;
    for (size_type i = home(mixed);; i = (i + 1) & mask) {
      const std::uint8_t c = ctrl_[i];
      if (c == kEmpty) return npos;
      if (c == t && equal_(slots_[i].first, key)) return i;
    }
  }

  // The slot of the key when present (found = true), else the slot to construct it in, after
  // growing when needed.
  std::pair<size_type, bool> prepare_insert(const Key& key, std::uint64_t mixed) {
    if (capacity_ == 0) rehash_to(kMinCapacity);
    const std::uint8_t t = tag(mixed);
    const size_type mask = capacity_ - 1;
    size_type first_erased = npos;
    size_type i = home(mixed);
    for (;; i = (i + 1) & mask) {
      const std::uint8_t c = ctrl_[i];
      if (c == kEmpty) break;
      if (c == kErased) {
        if (first_erased == npos) first_erased = i;
      } else if (c == t && equal_(slots_[i].first, key)) {
        return {i, true};
      }
    }
    if (first_erased != npos) return {first_erased, false};
    if (size_ + erased_ + 1 > max_load(capacity_)) {
      // Erased slots are dropped by the rehash; the capacity grows only when live entries need it.
      rehash_to(size_ + 1 > max_load(capacity_) / 2 ? capacity_ * 2 : capacity_);
      return {free_slot(mixed), false};
    }
    return {i, false};
  }
  // The first slot not in use on the key's probe sequence, in a table without erased slots.
  size_type free_slot(std::uint64_t mixed) const {
    const size_type mask = capacity_ - 1;
    size_type i = home(mixed);
    while (ctrl_[i] != kEmpty) i = (i + 1) & mask;
    return i;
  }

  void erase_at(size_type i) {
    slots_[i].~value_type();
    // An entry right before an empty slot ends no probe sequence: its slot can be empty again.
    const size_type next = (i + 1) & (capacity_ - 1);
    if (ctrl_[next] == kEmpty) {
      ctrl_[i] = kEmpty;
    } else {
      ctrl_[i] = kErased;
      ++erased_;
    }
    --size_;
  }

  iterator iterator_at(size_type i) { return iterator(ctrl_ + i, ctrl_ + capacity_, slots_ + i); }
  const_iterator const_iterator_at(size_type i) const {
    return const_iterator(ctrl_ + i, ctrl_ + capacity_, slots_ + i);
  }

  void allocate(size_type capacity) {
    ctrl_ = static_cast<std::uint8_t*>(::operator new(capacity));
    try {
      slots_ = static_cast<value_type*>(
          ::operator new (capacity * sizeof(value_type), std::align_val_t{alignof(value_type)}));
    } catch (...) {
      ::operator delete(ctrl_);
      ctrl_ = nullptr;
      throw;
    }
    std::memset(ctrl_, kEmpty, capacity);
    capacity_ = capacity;
  }

  // Moves every entry into a fresh table of `capacity` slots.
  void rehash_to(size_type capacity) {
    std::uint8_t* old_ctrl = ctrl_;
    value_type* old_slots = slots_;
    const size_type old_capacity = capacity_;
    ctrl_ = nullptr;
    slots_ = nullptr;
    capacity_ = 0;
    allocate(capacity);
    size_ = 0;
    erased_ = 0;
    for (size_type i = 0; i < old_capacity; ++i) {
      if ((old_ctrl[i] & kFullBit) == 0) continue;
      value_type& old = old_slots[i];
      const std::uint64_t mixed = mixed_hash(old.first);
      const size_type j = free_slot(mixed);
      ::new (static_cast<void*>(slots_ + j)) value_type(std::move(old));
      ctrl_[j] = tag(mixed);
      ++size_;
      old.~value_type();
    }
    free_storage(old_ctrl, old_slots);
  }

  void destroy_all() noexcept {
    if constexpr (!std::is_trivially_destructible_v<value_type>) {
      for (size_type i = 0; i < capacity_; ++i) {
        if (ctrl_[i] & kFullBit) slots_[i].~value_type();
      }
    }
  }
  static void free_storage(std::uint8_t* ctrl, value_type* slots) noexcept {
    if (slots != nullptr) ::operator delete (slots, std::align_val_t{alignof(value_type)});
    ::operator delete(ctrl);
  }
  void release() noexcept {
    destroy_all();
    free_storage(ctrl_, slots_);
    ctrl_ = nullptr;
    slots_ = nullptr;
    capacity_ = 0;
    size_ = 0;
    erased_ = 0;
  }
  void steal(FlatHashMap& other) noexcept {
    ctrl_ = std::exchange(other.ctrl_, nullptr);
    slots_ = std::exchange(other.slots_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    size_ = std::exchange(other.size_, 0);
    erased_ = std::exchange(other.erased_, 0);
  }

  [[no_unique_address]] Hash hash_;
  [[no_unique_address]] KeyEqual equal_;
  std::uint8_t* ctrl_ = nullptr;
  value_type* slots_ = nullptr;
  size_type capacity_ = 0;
  size_type size_ = 0;
  size_type erased_ = 0;
};

}  // namespace corbel
