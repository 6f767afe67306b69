#pragma once
// What the adapters of record tables (json_*, yaml_*) need to know of a member's type beyond the
// table: which standard container it is, its entries in key order when it is a map, and whether
// it holds its default value (none, empty, false), with which a field marked fields::omit_default
// is not written.

#include <algorithm>
#include <concepts>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace corbel::fields {

template <class T>
struct Shape {
  static constexpr bool optional = false, vector = false, set = false, text_map = false,
                        sorted_text_map = false;
};
template <class T>
struct Shape<std::optional<T>> : Shape<void> {
  static constexpr bool optional = true;
};
template <class T, class A>
struct Shape<std::vector<T, A>> : Shape<void> {
  static constexpr bool vector = true;
};
template <class T, class C, class A>
struct Shape<std::set<T, C, A>> : Shape<void> {
  static constexpr bool set = true;
};
// A map keyed by text, in no order.
template <class V, class H, class E, class A>
struct Shape<std::unordered_map<std::string, V, H, E, A>> : Shape<void> {
  static constexpr bool text_map = true;
};
// A map keyed by text, in key order.
template <class V, class C, class A>
struct Shape<std::map<std::string, V, C, A>> : Shape<void> {
  static constexpr bool sorted_text_map = true;
};

// Pointers to the entries of a map in key order.
template <class Map>
std::vector<const typename Map::value_type*> sorted_entries(const Map& map) {
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  return entries;
}

// True when `value` is its type's default: none, an empty text or container, false, or equal to
// a value-initialised T. A type with none of these is never at its default.
template <class T>
bool is_default_value(const T& value) {
  if constexpr (Shape<T>::optional) {
    return !value.has_value();
  } else if constexpr (std::is_same_v<T, bool>) {
    return !value;
  } else if constexpr (requires { value.empty(); }) {
    return value.empty();
  } else if constexpr (std::equality_comparable<T> && std::is_default_constructible_v<T>) {
    return value == T{};
  } else {
    return false;
  }
}

}  // namespace corbel::fields
