#pragma once
// Effective permissions: a privilege a user holds on an asset, with its mode and the reasons.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/shared_block.hpp"

namespace corbel::core::model {

struct PermissionMode {
  enum class Kind : std::uint32_t { Allow = 0, Deny = 1, None = 2, Other = 3 };
  Kind kind = Kind::None;
  std::string other;  // the text of an Other mode; empty otherwise

  static PermissionMode allow() { return {Kind::Allow, {}}; }
  static PermissionMode deny() { return {Kind::Deny, {}}; }
  static PermissionMode none() { return {Kind::None, {}}; }
  static PermissionMode other_mode(std::string text) { return {Kind::Other, std::move(text)}; }

  // Lower-cases the text (full Unicode mapping): "allow" is Allow, "deny" is Deny, anything else
  // is Other with the lower-cased text. Never fails and never yields None.
  static PermissionMode from_str(std::string_view text);

  bool operator==(const PermissionMode&) const = default;
};

struct EffectivePermission {
  std::string privilege;
  PermissionMode mode;
  std::vector<std::string> reasons;

  EffectivePermission() = default;
  EffectivePermission(std::string privilege_, PermissionMode mode_,
                      std::vector<std::string> reasons_)
      : privilege(std::move(privilege_)), mode(std::move(mode_)), reasons(std::move(reasons_)) {}

  // Merges a permission of the same privilege into this one: equal modes keep both reason lists
  // (this one's first); differing modes let `other` win. Throws Error("effective permission
  // privileges didn't match") and leaves this permission unchanged when the privileges differ.
  void merge(EffectivePermission other);

  // Full comparison of all three fields. Inside an EffectivePermissionSet the identity of a
  // permission is its privilege alone.
  bool operator==(const EffectivePermission&) const = default;
};

// A set of effective permissions holding at most one per privilege. Cells hold a handful of
// privileges, so a vector with a linear search is both smaller and faster than a hash set.
//
// The vector lives in an immutable block shared by every copy of the set and copied on the first
// change made through one of them (copy on write): a matrix of millions of cells holds a few
// distinct sets, each once, and a pointer per cell. The empty set holds no block.
class EffectivePermissionSet {
 public:
  using const_iterator = const EffectivePermission*;

  EffectivePermissionSet() = default;
  EffectivePermissionSet(std::initializer_list<EffectivePermission> items);
  // Adds the permission unless one of the same privilege is present; true when added.
  bool insert(EffectivePermission permission);
  // Adds the permission, replacing one of the same privilege.
  void replace(EffectivePermission permission);
  const EffectivePermission* find(std::string_view privilege) const;
  bool contains(std::string_view privilege) const { return find(privilege) != nullptr; }
  // Removes and returns the permission of that privilege, if any.
  std::optional<EffectivePermission> take(std::string_view privilege);

  std::size_t size() const { return block_ ? block_->items.size() : 0; }
  bool empty() const { return size() == 0; }
  const_iterator begin() const { return block_ ? block_->items.data() : nullptr; }
  const_iterator end() const {
    return block_ ? block_->items.data() + block_->items.size() : nullptr;
  }
  void reserve(std::size_t n);

  // Whether both sets share one block (a copy not changed since): equal without a comparison.
  bool shares_with(const EffectivePermissionSet& other) const { return block_ == other.block_; }

  // Same privileges with equal modes and reasons, in any order.
  friend bool operator==(const EffectivePermissionSet& a, const EffectivePermissionSet& b);

 private:
  struct Block : SharedCount {
    std::vector<EffectivePermission> items;
  };

  // The items, in a block of this set's own: made when there is none, copied when shared.
  std::vector<EffectivePermission>& own_items();

  SharedBlock<Block> block_;
};

}  // namespace corbel::core::model
