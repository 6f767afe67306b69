#pragma once
// Reading records from a JSON Value (json_document.hpp) with the error texts that every record
// reader shares (fields.hpp):
//   "missing field `id`", "duplicate field `id`", "invalid type: null, expected a string",
//   "invalid length 2, expected struct User with 6 elements",
//   "unknown variant `Admin`, expected one of `Creator`, `Explorer`, ...".
//
// A record is read from an object (keys in any order, unknown keys skipped, the first missing
// required key in declaration order named once the object is done) or from an array of its field
// values in declaration order. Field values are handed to the caller in the order the input gives
// them, so the first fault in the input is the one reported.
//
// A reader over text (a file) appends " at line L column C" to every message and calls a surplus
// array value "trailing characters"; a reader over an already parsed answer has no positions and
// says "invalid length N, expected fewer elements in array".

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "common/fields/fields.hpp"
#include "common/fields/json_document.hpp"
#include "common/fields/shape.hpp"

namespace corbel::fields::json {

class Reader {
 public:
  // A reader of values parsed from `text`, whose offsets refer to it.
  explicit Reader(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}
  // A reader of values without positions.
  Reader() = default;

  bool from_text() const { return text_ != nullptr; }
  // Throws corbel::Error(message), with the position of `offset` when reading text.
  [[noreturn]] void fail(const std::string& message, std::size_t offset) const;
  [[noreturn]] void invalid_type(const Value& found, std::string_view expected) const;

 private:
  std::shared_ptr<const std::string> text_{};
};

using FieldSpec = fields::FieldInfo;

struct StructSpec {
  // What an invalid-type error expects: "struct User", "struct variant SourceOrigin::Other".
  std::string_view expecting{};
  std::span<const FieldSpec> fields{};
};

// Reads a record: `on_field(index, value)` is called for each field value found, in input order.
void read_struct(const Reader& reader, const Value& value, const StructSpec& spec,
                 const std::function<void(std::size_t, const Value&)>& on_field);

std::string read_string(const Reader& reader, const Value& value);
// Null reads as no value.
std::optional<std::string> read_optional_string(const Reader& reader, const Value& value);
bool read_bool(const Reader& reader, const Value& value);

// Reads an array, calling `on_item` for each item in order.
void read_sequence(const Reader& reader, const Value& value,
                   const std::function<void(const Value&)>& on_item);

// Reads an object map, calling `on_entry(key, value)` for each entry in order (a repeated key
// is handed over again; the caller keeps the last).
void read_map(const Reader& reader, const Value& value,
              const std::function<void(const std::string&, const Value&)>& on_entry);

// Reads an enumeration name: the index of `value`'s text among `names`. `enum_name` names the
// enumeration in an invalid-type error ("enum SiteRole").
std::size_t read_enum(const Reader& reader, const Value& value, std::string_view enum_name,
                      std::span<const std::string_view> names);

// Reads an enumeration whose variants carry data, as an object with one key naming the variant:
// calls `on_variant(index, inner value)`. `variant_kind` is what a bare name is refused as
// ("newtype variant", "struct variant").
void read_tagged(const Reader& reader, const Value& value, std::span<const std::string_view> names,
                 std::string_view variant_kind,
                 const std::function<void(std::size_t, const Value&)>& on_variant);

// Reading by a record's field table (common/fields/fields.hpp). A member is read by its codec, or
// by its type: a string, a boolean, a std::optional (null is none), a std::vector (an array), a
// std::set (an array; a repeated item keeps the earlier one), a map keyed by text (an object; a
// repeated key keeps the last value), a record with a field table, or a type with a
// read_json_value(reader, value, out) overload beside it.

template <class T>
void read_value(const Reader& reader, const Value& value, T& out);

// Reads one of `tagged.names` into the variant `out`, as the alternative of the same position.
template <class Variant>
void read_tagged_value(const Reader& reader, const Value& value, const fields::Tagged& tagged,
                       Variant& out) {
  read_tagged(reader, value, tagged.names, tagged.kind, [&](std::size_t index, const Value& inner) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((index == I ? (read_value(reader, inner, out.template emplace<I>()), true) : false) ||
             ...);
    }
    (std::make_index_sequence<std::variant_size_v<Variant>>{});
  });
}

template <class T, class Codec>
void read_field_value(const Reader& reader, const Value& value, const Codec& codec, T& out) {
  if constexpr (std::is_same_v<Codec, fields::Plain>) {
    read_value(reader, value, out);
  } else if constexpr (std::is_same_v<Codec, fields::Names>) {
    out = static_cast<T>(read_enum(reader, value, codec.expecting, codec.names));
  } else if constexpr (std::is_same_v<Codec, fields::Tagged>) {
    read_tagged_value(reader, value, codec, out);
  } else {
    codec.read(reader, value, out);
  }
}

// Reads a record into `out` by its table. `take(index, field value)` sees each field value first
// and returns true when it has read it itself.
template <fields::HasFields T, class Take>
void read_record(const Reader& reader, const Value& value, T& out, Take&& take) {
  static constexpr const auto& table = fields::table_of<T>;
  static constexpr auto infos = fields::infos(table);
  static_assert(!fields::KeepsOtherKeys<std::decay_t<decltype(table)>>,
                "keys outside a table are kept by the YAML adapters only");
  read_struct(reader, value, StructSpec{.expecting = table.name, .fields = infos},
              [&](std::size_t index, const Value& field_value) {
                if (take(index, field_value)) return;
                fields::visit_field(table, index, [&](const auto& field) {
                  read_field_value(reader, field_value, field.codec, out.*field.member);
                });
              });
}

template <fields::HasFields T>
T read_record(const Reader& reader, const Value& value) {
  T out{};
  read_record(reader, value, out, [](std::size_t, const Value&) { return false; });
  return out;
}

template <class T>
void read_value(const Reader& reader, const Value& value, T& out) {
  using S = Shape<T>;
  if constexpr (std::is_same_v<T, std::string>) {
    out = read_string(reader, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out = read_bool(reader, value);
  } else if constexpr (S::optional) {
    if (value.kind == Kind::Null) {
      out.reset();
    } else {
      read_value(reader, value, out.emplace());
    }
  } else if constexpr (S::vector) {
    T items{};
    if (value.is_array()) items.reserve(value.items.size());
    read_sequence(reader, value,
                  [&](const Value& item) { read_value(reader, item, items.emplace_back()); });
    out = std::move(items);
  } else if constexpr (S::set) {
    T items{};
    read_sequence(reader, value, [&](const Value& item) {
      typename T::value_type one{};
      read_value(reader, item, one);
      items.insert(std::move(one));
    });
    out = std::move(items);
  } else if constexpr (S::text_map) {
    out.clear();
    read_map(reader, value, [&](const std::string& key, const Value& item) {
      typename T::mapped_type one{};
      read_value(reader, item, one);
      out.insert_or_assign(key, std::move(one));
    });
  } else if constexpr (fields::HasFields<T>) {
    read_record(reader, value, out, [](std::size_t, const Value&) { return false; });
  } else {
    read_json_value(reader, value, out);
  }
}

}  // namespace corbel::fields::json
