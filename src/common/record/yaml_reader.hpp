#pragma once
// Reading records from YAML node trees (common/yaml) by their field tables (fields.hpp), with the
// texts and positions of the YAML layer. Every error is a yaml::Error at the node where reading
// failed:
//   "invalid type: string \"x\", expected a sequence at line 3 column 5",
//   "missing field `name` at line 1 column 1" (at the mapping, the first in table order),
//   "duplicate field `name` at line 4 column 1" (at the second key),
//   "duplicate entry with key \"snowflake\" at line 5 column 3" (a map's repeated key),
//   "unknown key `membr of` at line 2 column 1; a user file may hold `name`, ... ; did you mean
//   `member of`?" (when the table names its holder; otherwise unknown keys are skipped).
//
//   UserYaml user = record::yaml::read_record<UserYaml>(node);
//
// A record is a mapping, read with yaml::read_fields: keys in any order, each field's value read
// when its key is met. A member is read by its type: a string, a boolean, a std::optional (null
// is none), a std::vector or std::set (a sequence; repeated items of a set merge), a map keyed by
// text (a mapping), or a record with a field table. Only the record::Plain codec applies.

#include <string>
#include <type_traits>
#include <utility>

#include "common/record/fields.hpp"
#include "common/record/shape.hpp"
#include "common/yaml/node.hpp"
#include "common/yaml/read.hpp"
#include "common/yaml/read_fields.hpp"

namespace corbel::record::yaml {

using Node = corbel::yaml::Node;

template <class T>
void read_value(const Node& node, T& out);

template <HasFields T>
void read_record(const Node& node, T& out) {
  static constexpr const auto& table = table_of<T>;
  static constexpr auto infos = record::infos(table);
  corbel::yaml::read_fields(
      node, {.expecting = table.name, .fields = infos, .holder = table.holder},
      [&](std::size_t index, const Node& value) {
        visit_field(table, index, [&](const auto& field) {
          static_assert(std::is_same_v<std::decay_t<decltype(field.codec)>, Plain>,
                        "YAML records are read by their members' types");
          read_value(value, out.*field.member);
        });
      });
}

template <HasFields T>
T read_record(const Node& node) {
  T out{};
  read_record(node, out);
  return out;
}

template <class T>
void read_value(const Node& node, T& out) {
  using S = Shape<T>;
  if constexpr (std::is_same_v<T, std::string>) {
    out = corbel::yaml::read_string(node);
  } else if constexpr (std::is_same_v<T, bool>) {
    out = corbel::yaml::read_bool(node);
  } else if constexpr (S::optional) {
    if (node.is_null()) {
      out.reset();
    } else {
      read_value(node, out.emplace());
    }
  } else if constexpr (S::vector || S::set) {
    if (!node.is_sequence()) corbel::yaml::fail_invalid_type(node, "a sequence");
    T items{};
    for (const Node& item : node.items()) {
      typename T::value_type one{};
      read_value(item, one);
      if constexpr (S::vector) {
        items.push_back(std::move(one));
      } else {
        items.insert(std::move(one));
      }
    }
    out = std::move(items);
  } else if constexpr (S::text_map || S::sorted_text_map) {
    T entries{};
    corbel::yaml::read_map_entries(node, [&](const std::string& key, const Node& item) {
      typename T::mapped_type one{};
      read_value(item, one);
      entries.emplace(key, std::move(one));
    });
    out = std::move(entries);
  } else {
    static_assert(HasFields<T>,
                  "a member read from YAML is text, a boolean, a container or a "
                  "record with a field table");
    read_record(node, out);
  }
}

}  // namespace corbel::record::yaml
