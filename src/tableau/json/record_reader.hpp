#pragma once
// Reading records from a json_tree::Value with the error texts of the connector's files and
// answers:
//   "missing field `id`", "duplicate field `id`", "invalid type: null, expected a string",
//   "invalid length 2, expected struct User with 6 elements",
//   "unknown variant `Admin`, expected one of `Creator`, `Explorer`, ...".
//
// A record is read from an object (keys in any order, unknown keys skipped, the first missing
// required key in declaration order named once the object is done) or from an array of its field
// values in declaration order. Field values are handed to the caller in the order the input gives
// them, so the first fault in the input is the one reported.
//
// A reader over text (the environment file) appends " at line L column C" to every message and
// calls a surplus array value "trailing characters"; a reader over an already parsed answer has
// no positions and says "invalid length N, expected fewer elements in array".

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tableau/json/document.hpp"

namespace corbel::tableau::json_tree {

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

struct FieldSpec {
  std::string_view key{};
  // A missing key in the object form is an error; otherwise the field keeps its default.
  bool required = true;
  // In the array form, values may stop before this field; it then keeps its default.
  bool may_end_array = false;
};

struct StructSpec {
  // What an invalid-type error expects: "struct User", "struct variant SourceOrigin::Other".
  std::string_view expecting{};
  std::span<const FieldSpec> fields{};
};

// The description of a record whose field table is a fixed array.
template <std::size_t N>
StructSpec spec(std::string_view expecting, const std::array<FieldSpec, N>& fields) {
  return StructSpec{.expecting = expecting, .fields = std::span<const FieldSpec>(fields)};
}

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
template <class T, class F>
std::vector<T> read_list(const Reader& reader, const Value& value, F&& read_item) {
  std::vector<T> out{};
  if (value.is_array()) out.reserve(value.items.size());
  read_sequence(reader, value, [&](const Value& item) { out.push_back(read_item(item)); });
  return out;
}

// Reads an object map, calling `on_entry(key, value)` for each entry in order (a repeated key
// is handed over again; the caller keeps the last).
void read_map(const Reader& reader, const Value& value,
              const std::function<void(const std::string&, const Value&)>& on_entry);

// Reads an enumeration name: the index of `value`'s text among `names`. `enum_name` names the
// enumeration in an invalid-type error ("enum SiteRole").
std::size_t read_enum(const Reader& reader, const Value& value, std::string_view enum_name,
                      std::span<const std::string_view> names);

// "unknown variant `x`, expected one of `a`, `b`, `c`" (two names joined by " or ").
std::string unknown_variant_message(std::string_view found,
                                    std::span<const std::string_view> names);

// Reads an enumeration whose variants carry data, as an object with one key naming the variant:
// calls `on_variant(index, inner value)`. `variant_kind` is what a bare name is refused as
// ("newtype variant", "struct variant").
void read_tagged(const Reader& reader, const Value& value, std::span<const std::string_view> names,
                 std::string_view variant_kind,
                 const std::function<void(std::size_t, const Value&)>& on_variant);

}  // namespace corbel::tableau::json_tree
