#pragma once
// Writing records by their field tables (fields.hpp) as YAML node trees (common/yaml), which
// yaml::write_document turns into text: a mapping with the table's keys in table order, a field
// marked fields::omit_default left out while its value is the default (none, empty, false). A
// member is written by its type: a string, a boolean, a std::optional (none is null), a
// std::vector or std::set (a sequence in its order), a map keyed by text (a mapping sorted by
// key, so that one value always gives one text), a JSON value (yaml::from_json), or a record with
// a field table. A table that keeps other keys writes them after its fields, in its map's order.
//
//   std::string text = yaml::write_document(fields::yaml::write_record(user));

#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

#include "common/fields/fields.hpp"
#include "common/fields/shape.hpp"
#include "common/yaml/json.hpp"
#include "common/yaml/node.hpp"

namespace corbel::fields::yaml {

using Node = corbel::yaml::Node;

template <class T>
Node write_value(const T& value);

template <HasFields T>
Node write_record(const T& value) {
  Node out = Node::map();
  for_each_field(table_of<T>, [&](const auto& field) {
    static_assert(std::is_same_v<std::decay_t<decltype(field.codec)>, Plain>,
                  "YAML records are written by their members' types");
    const auto& member = value.*field.member;
    if (field.info.omit_default && is_default_value(member)) return;
    out.add(std::string(field.info.name), write_value(member));
  });
  if constexpr (KeepsOtherKeys<std::decay_t<decltype(table_of<T>)>>) {
    for (const auto& [key, item] : value.*table_of<T>.other_keys) out.add(key, write_value(item));
  }
  return out;
}

template <class T>
Node write_value(const T& value) {
  using S = Shape<T>;
  if constexpr (std::is_same_v<T, std::string>) {
    return Node::string(value);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return corbel::yaml::from_json(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return Node::boolean(value);
  } else if constexpr (S::optional) {
    return value ? write_value(*value) : Node::null();
  } else if constexpr (S::vector || S::set) {
    Node out = Node::sequence();
    for (const auto& item : value) out.push(write_value(item));
    return out;
  } else if constexpr (S::sorted_text_map) {
    Node out = Node::map();
    for (const auto& [key, item] : value) out.add(key, write_value(item));
    return out;
  } else if constexpr (S::text_map) {
    Node out = Node::map();
    for (const auto* entry : sorted_entries(value))
      out.add(entry->first, write_value(entry->second));
    return out;
  } else {
    static_assert(HasFields<T>,
                  "a member written to YAML is text, a boolean, a container or a "
                  "record with a field table");
    return write_record(value);
  }
}

}  // namespace corbel::fields::yaml
