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
//   UserYaml user = fields::yaml::read_record<UserYaml>(node);
//
// A record is a mapping, read with yaml::read_fields: keys in any order, each field's value read
// when its key is met. A member is read by its type: a string, a boolean, a std::optional (null
// is none), a std::vector or std::set (a sequence; repeated items of a set merge), a map keyed by
// text (a mapping), a JSON value (any node, as yaml::to_json gives it), or a record with a field
// table. Only the fields::Plain codec applies. A table that keeps other keys
// (keeping_other_keys) takes each key outside it into its map; a repeated one is "duplicate field
// `<key>`".

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/fields/fields.hpp"
#include "common/fields/shape.hpp"
#include "common/yaml/json.hpp"
#include "common/yaml/node.hpp"
#include "common/yaml/read.hpp"
#include "common/yaml/read_fields.hpp"

namespace corbel::fields::yaml {

using Node = corbel::yaml::Node;

template <class T>
void read_value(const Node& node, T& out);

template <HasFields T>
void read_record(const Node& node, T& out) {
  static constexpr const auto& table = table_of<T>;
  static constexpr auto infos = fields::infos(table);
  std::function<void(const std::string&, const Node&)> on_other;
  if constexpr (KeepsOtherKeys<std::decay_t<decltype(table)>>) {
    auto& others = out.*table.other_keys;
    others.clear();
    on_other = [&others](const std::string& key, const Node& value) {
      typename std::decay_t<decltype(others)>::mapped_type one{};
      read_value(value, one);
      others.emplace(key, std::move(one));
    };
  }
  corbel::yaml::read_fields(
      node, {.expecting = table.name, .fields = infos, .holder = table.holder},
      [&](std::size_t index, const Node& value) {
        visit_field(table, index, [&](const auto& field) {
          static_assert(std::is_same_v<std::decay_t<decltype(field.codec)>, Plain>,
                        "YAML records are read by their members' types");
          read_value(value, out.*field.member);
        });
      },
      on_other);
}

template <HasFields T>
T read_record(const Node& node) {
  T out{};
  read_record(node, out);
  return out;
}

// A value read by its type, as a member of that type is read.
template <class T>
T read_value_of(const Node& node) {
  T out{};
  read_value(node, out);
  return out;
}

template <class T>
void read_value(const Node& node, T& out) {
  using S = Shape<T>;
  if constexpr (std::is_same_v<T, std::string>) {
    out = corbel::yaml::read_string(node);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    out = corbel::yaml::to_json(node);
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

// The record of a text of several YAML documents, as the program's own files (the project's
// configuration, the credentials) hold it: each document is read in turn by `read(document)` and
// must read (the first that does not is the error), and the last one is the record, so that a
// document added at the end of a file takes effect. None for a text without documents.
template <class Read>
auto read_last_document(const std::vector<Node>& documents, Read&& read)
    -> std::optional<std::decay_t<decltype(read(documents.front()))>> {
  std::optional<std::decay_t<decltype(read(documents.front()))>> last;
  for (const Node& document : documents) last = read(document);
  return last;
}

}  // namespace corbel::fields::yaml
