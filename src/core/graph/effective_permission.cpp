/*
 * Keeps permissions in a sequence with one entry per privilege, found by linear search. insert
 * leaves an existing entry alone, replace overwrites it and take removes it; merge joins two
 * entries of the same privilege.
 */
#include "core/graph/effective_permission.hpp"

#include "common/error.hpp"
#include "core/graph/unicode_case.hpp"

namespace corbel::core::access_graph {

// Case does not count, and an unknown mode is kept in lower case: "Audit" and "AUDIT" both become
// "audit".
PermissionMode PermissionMode::from_str(std::string_view text) {
  std::string lower = to_lowercase(text);
  if (lower == "allow") return allow();
  if (lower == "deny") return deny();
  return other_mode(std::move(lower));
}

void EffectivePermission::merge(EffectivePermission other) {
  if (other.privilege != privilege) throw Error("effective permission privileges didn't match");
  // With equal modes the reasons are appended, repeats included.
  if (other.mode == mode) {
    reasons.insert(reasons.end(), std::make_move_iterator(other.reasons.begin()),
                   std::make_move_iterator(other.reasons.end()));
  } else {
    // With different modes the incoming one wins and the old reasons go with the old mode: allow
    // merged with deny leaves deny and its reasons only, so the order of merges matters.
    mode = std::move(other.mode);
    reasons = std::move(other.reasons);
  }
}

EffectivePermissionSet::EffectivePermissionSet(std::initializer_list<EffectivePermission> items) {
  for (const auto& p : items) insert(p);
}

bool EffectivePermissionSet::insert(EffectivePermission permission) {
  if (contains(permission.privilege)) return false;
  items_.push_back(std::move(permission));
  return true;
}

void EffectivePermissionSet::replace(EffectivePermission permission) {
  for (auto& p : items_) {
    if (p.privilege == permission.privilege) {
      p = std::move(permission);
      return;
    }
  }
  items_.push_back(std::move(permission));
}

const EffectivePermission* EffectivePermissionSet::find(std::string_view privilege) const {
  for (const auto& p : items_) {
    if (p.privilege == privilege) return &p;
  }
  return nullptr;
}

std::optional<EffectivePermission> EffectivePermissionSet::take(std::string_view privilege) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->privilege == privilege) {
      // Moved out before the erase, which destroys the element.
      EffectivePermission out = std::move(*it);
      items_.erase(it);
      return out;
    }
  }
  return std::nullopt;
}

// Order does not count. Equal sizes and a match in b for each entry of a are enough, because no
// privilege occurs twice in a set.
bool operator==(const EffectivePermissionSet& a, const EffectivePermissionSet& b) {
  if (a.size() != b.size()) return false;
  for (const auto& p : a) {
    const auto* q = b.find(p.privilege);
    if (q == nullptr || !(*q == p)) return false;
  }
  return true;
}

}  // namespace corbel::core::access_graph
