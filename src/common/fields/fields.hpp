#pragma once
// A record's fields as a table of member pointers, the one description that every reader and
// writer of typed records works from:
//
//   constexpr auto record_fields(std::type_identity<View>) {
//     return fields::fields("struct View", fields::field("id", &View::id),
//                           fields::optional_field("parent", &View::parent_id));
//   }
//
// The function stands beside the record (found by argument-dependent lookup), and
// fields::table_of<View> is its value, built at compile time. A field has its key, its member,
// whether a record without it is an error, whether the positional (array) form may stop before
// it, whether writers leave it out at its default (fields::omit_default), and a codec:
// fields::Plain when the member's own type says how it is read and written, fields::Names for an
// enumeration written by name, fields::Tagged for a variant written as an object with one key
// naming the alternative, or a reader's own codec type. A table may also name its record for the
// readers that refuse keys outside it (refusing_unknown_keys), or keep those keys in a map member
// (keeping_other_keys).
//
// The adapters that read and write by the tables: json_reader.hpp and json_writer.hpp (JSON, the
// connectors' files and answers), yaml_reader.hpp and yaml_writer.hpp (the project's YAML files);
// dbt's streaming manifest reader and Snowflake's result rows follow the same tables. The texts
// readers report faults with are here too, so that every reader says the same thing.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace corbel::fields {

// "missing field `id`"
std::string missing_field(std::string_view key);
// "duplicate field `id`"
std::string duplicate_field(std::string_view key);
// "duplicate entry with key \"id\""
std::string duplicate_entry(std::string_view key);
// "invalid type: null, expected a string"
std::string invalid_type(std::string_view found, std::string_view expected);
// "invalid value: string \"x\", expected a valid URL"
std::string invalid_value(std::string_view found, std::string_view expected);
// "invalid length 2, expected struct User with 6 elements" (a record given as too short an array)
std::string invalid_length(std::size_t length, std::string_view record, std::size_t fields);
// "invalid length 7, expected fewer elements in array"
std::string too_many_elements(std::size_t length);
// "unknown variant `x`, expected one of `a`, `b`, `c`" (two names joined by " or ").
std::string unknown_variant(std::string_view found, std::span<const std::string_view> names);

// The member's type says how it is read and written.
struct Plain {};

// A member holding one of a fixed list of names: an enumeration whose values count from 0 in the
// names' order. `expecting` names it in an invalid-type error ("enum SiteRole").
struct Names {
  std::string_view expecting{};
  std::span<const std::string_view> names{};
};

// A std::variant member written as an object with one key, the name of the alternative (in the
// alternatives' order); `kind` is what a bare name is refused as ("newtype variant").
struct Tagged {
  std::string_view kind{};
  std::span<const std::string_view> names{};
};

// What a reader needs of a field without its member.
struct FieldInfo {
  std::string_view name{};
  // A missing key in the object form is an error; otherwise the field keeps its default.
  bool required = true;
  // In the array form, values may stop before this field; it then keeps its default.
  bool may_end_array = false;
  // Writers leave the field out while its value is the default (none, empty, false).
  bool omit_default = false;
};

// The lookups every reader makes by a table: a name among a codec's names, a key among the
// fields, and the first required field that a record left out (`given(i)` says whether field i
// had a value). npos when there is none.
constexpr std::size_t name_index(std::string_view text, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return i;
  }
  return std::string_view::npos;
}

constexpr std::size_t field_index(std::span<const FieldInfo> fields, std::string_view key) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == key) return i;
  }
  return std::string_view::npos;
}

template <class Given>
constexpr std::size_t first_missing(std::span<const FieldInfo> fields, const Given& given) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !given(i)) return i;
  }
  return std::string_view::npos;
}

template <class Record, class Member, class Codec = Plain>
struct Field {
  using record_type = Record;
  using member_type = Member;
  FieldInfo info{};
  Member Record::*member = nullptr;
  Codec codec{};
};

template <class Record, class Member, class Codec = Plain>
constexpr Field<Record, Member, Codec> field(std::string_view name, Member Record::*member,
                                             Codec codec = {}) {
  return {FieldInfo{name, true, false}, member, codec};
}

// A field whose key may be missing.
template <class Record, class Member, class Codec = Plain>
constexpr Field<Record, Member, Codec> optional_field(std::string_view name, Member Record::*member,
                                                      Codec codec = {}) {
  return {FieldInfo{name, false, false}, member, codec};
}

// A field whose key may be missing and before which the array form may stop.
template <class Record, class Member, class Codec = Plain>
constexpr Field<Record, Member, Codec> trailing_field(std::string_view name, Member Record::*member,
                                                      Codec codec = {}) {
  return {FieldInfo{name, false, true}, member, codec};
}

// A field that writers leave out while its value is the default: none, an empty text or
// container, false (see shape.hpp).
template <class F>
constexpr F omit_default(F f) {
  f.info.omit_default = true;
  return f;
}

// A table whose record keeps the keys outside it, with their values, in a map member (a
// connector's own settings beside its `type`). Only the YAML adapters read and write such keys:
// they follow the table's fields, in the map's order.
template <class Table, class Member>
struct WithOtherKeys : Table {
  Member other_keys{};
};

template <class... F>
struct Fields {
  // What an invalid-type error expects in the record's place: "struct User".
  std::string_view name{};
  std::tuple<F...> fields{};
  // How the record is named where a key outside the table is refused ("a user file"). Empty:
  // such keys are skipped. The YAML reader refuses them; the JSON reader always skips them, as
  // platforms add keys to their answers.
  std::string_view holder{};
  static constexpr std::size_t size = sizeof...(F);

  // The same table, refusing keys outside it.
  constexpr Fields refusing_unknown_keys(std::string_view holder_name) const {
    Fields out = *this;
    out.holder = holder_name;
    return out;
  }

  // The same table, keeping the keys outside it in `member`.
  template <class Record, class Map>
  constexpr auto keeping_other_keys(Map Record::*member) const {
    return WithOtherKeys<Fields, Map Record::*>{*this, member};
  }
};

// Whether the table keeps the keys outside it (keeping_other_keys).
template <class Table>
concept KeepsOtherKeys = requires(const Table& table) {
  table.other_keys;
};

template <class First, class... F>
constexpr Fields<First, F...> fields(std::string_view name, First first, F... rest) {
  static_assert((std::is_same_v<typename First::record_type, typename F::record_type> && ...),
                "a table's fields belong to one record");
  return {name, std::tuple<First, F...>(first, rest...), {}};
}

// The table of T, from the record_fields(std::type_identity<T>) beside T.
template <class T>
concept HasFields = requires {
  record_fields(std::type_identity<T>{});
};

template <HasFields T>
inline constexpr auto table_of = record_fields(std::type_identity<T>{});

// The fields' infos in table order.
template <class Table>
constexpr auto infos(const Table& table) {
  return std::apply([](const auto&... f) { return std::array<FieldInfo, Table::size>{f.info...}; },
                    table.fields);
}

// Calls visit(field) for each field in table order.
template <class Table, class Visit>
constexpr void for_each_field(const Table& table, Visit&& visit) {
  std::apply([&](const auto&... f) { (visit(f), ...); }, table.fields);
}

// Calls visit(field) for the field at `index`; an index past the end calls nothing.
template <class Table, class Visit>
constexpr void visit_field(const Table& table, std::size_t index, Visit&& visit) {
  std::apply(
      [&](const auto&... f) {
        std::size_t at = 0;
        (void)((at++ == index ? (visit(f), true) : false) || ...);
      },
      table.fields);
}

// The position of the field of `member` in the table (the table's size when none has it).
template <class Table, class Record, class Member>
constexpr std::size_t index_of(const Table& table, Member Record::*member) {
  std::size_t found = Table::size;
  std::size_t at = 0;
  for_each_field(table, [&](const auto& f) {
    if constexpr (std::is_same_v<decltype(f.member), Member Record::*>) {
      if (found == Table::size && f.member == member) found = at;
    }
    ++at;
  });
  return found;
}

}  // namespace corbel::fields
