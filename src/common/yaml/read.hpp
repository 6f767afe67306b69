#pragma once
// Typed reading of node trees with the error texts of a strongly-typed deserializer:
//   "invalid type: <found>, expected <wanted>"  (found as in describe_found)
//   "missing field `<key>`", "duplicate field `<key>`", "duplicate entry with key \"<key>\""
// Every error is a yaml::Error positioned at the node where reading failed.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/yaml/node.hpp"
#include "common/yaml/yaml_error.hpp"

namespace corbel::yaml {

// Throws "invalid type: <found>, expected <wanted>" at the node.
[[noreturn]] void fail_invalid_type(const Node& node, std::string_view wanted);

// A string scalar (quoted or plain); anything else is an invalid-type error ("a string").
std::string read_string(const Node& node);
// Null is absent; otherwise as read_string.
std::optional<std::string> read_optional_string(const Node& node);
// A YAML boolean; anything else, null included, is an invalid-type error ("a boolean").
bool read_bool(const Node& node);
// An integer that fits 64 bits ("i64").
std::int64_t TEST_read_int(const Node& node);

// A sequence, each item read by `read_item`; anything else is an invalid-type error
// ("a sequence").
template <class F>
auto read_sequence(const Node& node, F&& read_item) {
  using T = std::decay_t<decltype(read_item(node))>;
  if (!node.is_sequence()) fail_invalid_type(node, "a sequence");
  std::vector<T> out;
  out.reserve(node.items().size());
  for (const Node& item : node.items()) out.push_back(read_item(item));
  return out;
}

// The error for a key that the mapping may not hold: "unknown key `<key>`" at the key, with the
// hint "<holder> may hold `a`, `b` and `c`" and, when one of them is near the key (a slip of a few
// letters, a space written as "_"), "; did you mean `b`?".
Error unknown_key_error(const Node& key, std::string_view holder,
                        const std::vector<std::string>& allowed);

// The names joined as "`a`, `b` and `c`".
std::string backquoted_list(const std::vector<std::string>& names);

// The name of `allowed` nearest to `key` when it is near enough to be a likely misspelling.
std::optional<std::string> nearest_name(std::string_view key,
                                        const std::vector<std::string>& allowed);

// Throws "aliases are not allowed here" at the first alias in the tree (document order).
void refuse_aliases(const Node& node);

// A sequence of strings collapsed into an ordered set (repeats merge).
std::set<std::string> read_string_set(const Node& node);
// A sequence of strings, in document order.
std::vector<std::string> read_string_list(const Node& node);

// Walks a mapping's entries in document order, calling `on_entry(key, value node)` with each key
// read as a string. Not a mapping: invalid type ("a map"); a key that is not a string: invalid
// type ("a string"); a key given twice: "duplicate entry with key \"<key>\"" at the second key.
void read_map_entries(const Node& node,
                      const std::function<void(const std::string&, const Node&)>& on_entry);

// A mapping of strings to strings, into any map type with emplace (std::map, unordered_map).
template <class Map = std::map<std::string, std::string>>
Map read_string_map(const Node& node) {
  Map out;
  read_map_entries(node, [&](const std::string& key, const Node& value) {
    out.emplace(key, read_string(value));
  });
  return out;
}

// Null is absent; otherwise as read_string_map.
template <class Map = std::map<std::string, std::string>>
std::optional<Map> read_optional_string_map(const Node& node) {
  if (node.is_null()) return std::nullopt;
  return read_string_map<Map>(node);
}

}  // namespace corbel::yaml
