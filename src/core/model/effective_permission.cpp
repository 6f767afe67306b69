/*
 * Implements permission modes, the merging of two permissions and the copy-on-write set that holds
 * them. Lookups read the shared block directly, while changes go through own_items(), which first
 * gives the set a block of its own. Pointers and iterators taken earlier may therefore be stale
 * after a change.
 */
#include "core/model/effective_permission.hpp"

#include <memory>

#include "common/error.hpp"
#include "common/text/unicode_case.hpp"

namespace corbel::core::model {

// A matrix cell costs one pointer; the empty set none beyond it.
static_assert(sizeof(EffectivePermissionSet) == sizeof(void*));

PermissionMode PermissionMode::from_str(std::string_view text) {
  std::string lower = text::unicode_lowercase(text);
  if (lower == "allow") return allow();
  if (lower == "deny") return deny();
  // "none" also lands here and becomes an Other mode with that text.
  return other_mode(std::move(lower));
}

void EffectivePermission::merge(EffectivePermission other) {
  if (other.privilege != privilege) throw Error("effective permission privileges didn't match");
  if (other.mode == mode) {
    reasons.insert(reasons.end(), std::make_move_iterator(other.reasons.begin()),
                   std::make_move_iterator(other.reasons.end()));
  } else {
    // The reasons are replaced together with the mode, since the old ones explained the mode that
    // lost.
    mode = std::move(other.mode);
    reasons = std::move(other.reasons);
  }
}

EffectivePermissionSet::EffectivePermissionSet(std::initializer_list<EffectivePermission> items) {
  reserve(items.size());
  for (const auto& p : items) insert(p);
}

std::vector<EffectivePermission>& EffectivePermissionSet::own_items() {
  if (!block_) {
    block_ = SharedBlock<Block>(new Block());
  } else if (!block_.unique()) {
    // Copies the items so that the other sets sharing the old block do not see the coming change.
    block_ = SharedBlock<Block>(new Block(*block_));
  }
  return block_->items;
}

void EffectivePermissionSet::reserve(std::size_t n) {
  // Returns before own_items(), so a request that needs no more room does not copy a shared block.
  if (n <= size() || (block_ && block_->items.capacity() >= n)) return;
  own_items().reserve(n);
}

bool EffectivePermissionSet::insert(EffectivePermission permission) {
  // Checked first, so a refused insert leaves a shared block shared.
  if (contains(permission.privilege)) return false;
  own_items().push_back(std::move(permission));
  return true;
}

void EffectivePermissionSet::replace(EffectivePermission permission) {
  auto& items = own_items();
  for (auto& p : items) {
    if (p.privilege == permission.privilege) {
      p = std::move(permission);
      return;
    }
  }
  items.push_back(std::move(permission));
}

const EffectivePermission* EffectivePermissionSet::find(std::string_view privilege) const {
  for (const auto& p : *this) {
    if (p.privilege == privilege) return &p;
  }
  return nullptr;
}

std::optional<EffectivePermission> EffectivePermissionSet::take(std::string_view privilege) {
  const EffectivePermission* found = find(privilege);
  if (found == nullptr) return std::nullopt;
  // The position is saved as an index because own_items() may move this set to a new block, where
  // `found` would not point.
  const auto index = static_cast<std::size_t>(found - begin());
  auto& items = own_items();
  EffectivePermission out = std::move(items[index]);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
  return out;
}

bool operator==(const EffectivePermissionSet& a, const EffectivePermissionSet& b) {
  if (a.shares_with(b)) return true;
  if (a.size() != b.size()) return false;
  // Sizes are equal and privileges unique within a set, so looking up the items of `a` in `b` is
  // enough; the reverse check would add nothing.
  for (const auto& p : a) {
    const auto* q = b.find(p.privilege);
    if (q == nullptr || !(*q == p)) return false;
  }
  return true;
}

}  // namespace corbel::core::model
