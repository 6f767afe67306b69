#pragma once
// A two-way map: a set of (left, right) pairs in which each left value and each right value occurs
// at most once, so either side finds the other. Inserting a pair first removes any pair with the
// same left value and any pair with the same right value, so the newest pair always wins.

#include <cstddef>
#include <map>
#include <utility>

namespace corbel::core::translate {

template <class Left, class Right>
class TwoWayMap {
 public:
  void insert(Left left, Right right) {
    if (auto it = by_left_.find(left); it != by_left_.end()) {
      by_right_.erase(it->second);
      by_left_.erase(it);
    }
    if (auto it = by_right_.find(right); it != by_right_.end()) {
      by_left_.erase(it->second);
      by_right_.erase(it);
    }
    by_left_.emplace(left, right);
    by_right_.emplace(std::move(right), std::move(left));
  }

  // The right value paired with `left`, or null.
  const Right* right_for(const Left& left) const {
    auto it = by_left_.find(left);
    return it == by_left_.end() ? nullptr : &it->second;
  }
  // The left value paired with `right`, or null.
  const Left* left_for(const Right& right) const {
    auto it = by_right_.find(right);
    return it == by_right_.end() ? nullptr : &it->second;
  }

  std::size_t size() const { return by_left_.size(); }
  bool empty() const { return by_left_.empty(); }
  // The pairs, ordered by their left values.
  const std::map<Left, Right>& pairs() const { return by_left_; }

  bool operator==(const TwoWayMap& o) const { return by_left_ == o.by_left_; }

 private:
  std::map<Left, Right> by_left_;
  std::map<Right, Left> by_right_;
};

}  // namespace corbel::core::translate
