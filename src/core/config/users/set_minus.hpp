#pragma once
// The elements of one ordered set that another lacks, as the diffs compare expected and actual.

#include <algorithm>
#include <iterator>

namespace corbel::core::config::users {

// The elements of `a` that are not in `b`; both are ordered sets of one type.
template <class Set>
Set set_minus(const Set& a, const Set& b) {
  Set out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()),
                      a.key_comp());
  return out;
}

}  // namespace corbel::core::config::users
