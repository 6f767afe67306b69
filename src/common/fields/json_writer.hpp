#pragma once
// Writing records by their field tables (common/fields/fields.hpp) as ordered JSON: an object
// with the table's keys in table order, a field marked fields::omit_default left out while its
// value is the default. A member is written by its codec, or by its type: a
// string, a boolean, a std::optional (none is null), a std::vector or std::set (an array in its
// order), a map keyed by text (an object sorted by key, so that one value always gives one text),
// a record with a field table, or a type with a write_json_value(value) overload beside it.

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "common/fields/fields.hpp"
#include "common/fields/shape.hpp"

namespace corbel::fields::json {

template <class T>
nlohmann::ordered_json write_value(const T& value);

// Appends a member to an object whose keys the caller knows to be new, without a search.
inline void append_member(nlohmann::ordered_json& object, std::string_view key,
                          nlohmann::ordered_json value) {
  using Members = std::vector<std::pair<const std::string, nlohmann::ordered_json>>;
  auto& members = static_cast<Members&>(object.get_ref<nlohmann::ordered_json::object_t&>());
  members.emplace_back(key, std::move(value));
}

// An object of a map's entries sorted by key.
template <class Map, class F>
nlohmann::ordered_json sorted_object(const Map& map, F&& value_of) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // The keys come from a map and cannot repeat.
  for (const auto* entry : sorted_entries(map)) {
    append_member(out, entry->first, value_of(entry->second));
  }
  return out;
}

template <class T, class Codec>
nlohmann::ordered_json write_field_value(const T& value, const Codec& codec) {
  if constexpr (std::is_same_v<Codec, fields::Plain>) {
    return write_value(value);
  } else if constexpr (std::is_same_v<Codec, fields::Names>) {
    return nlohmann::ordered_json(codec.names[static_cast<std::size_t>(value)]);
  } else if constexpr (std::is_same_v<Codec, fields::Tagged>) {
    return std::visit(
        [&](const auto& alternative) {
          nlohmann::ordered_json out = nlohmann::ordered_json::object();
          append_member(out, codec.names[value.index()], write_value(alternative));
          return out;
        },
        value);
  } else {
    return codec.write(value);
  }
}

template <fields::HasFields T>
nlohmann::ordered_json write_record(const T& value) {
  static_assert(!fields::KeepsOtherKeys<std::decay_t<decltype(fields::table_of<T>)>>,
                "keys outside a table are kept by the YAML adapters only");
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // A table's keys are distinct.
  fields::for_each_field(fields::table_of<T>, [&](const auto& field) {
    const auto& member = value.*field.member;
    if (field.info.omit_default && is_default_value(member)) return;
    append_member(out, field.info.name, write_field_value(member, field.codec));
  });
  return out;
}

template <class T>
nlohmann::ordered_json write_value(const T& value) {
  using S = Shape<T>;
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
    return nlohmann::ordered_json(value);
  } else if constexpr (S::optional) {
    return value ? write_value(*value) : nlohmann::ordered_json(nullptr);
  } else if constexpr (S::vector || S::set) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& item : value) out.push_back(write_value(item));
    return out;
  } else if constexpr (S::text_map) {
    return sorted_object(value, [](const auto& item) { return write_value(item); });
  } else if constexpr (fields::HasFields<T>) {
    return write_record(value);
  } else {
    return write_json_value(value);
  }
}

}  // namespace corbel::fields::json
