/*
 * Checks values of a parsed JSON tree against the kind, names or fields a caller expects, then
 * returns the result or hands the matching parts to a callback. A callback can read what it
 * receives with another function here, so nested records are read by recursion. Nothing here
 * catches, so the first fault unwinds through every level. The reader passed down holds no
 * progress; it only settles how errors are worded and whether they carry a position.
 */
#include "common/fields/json_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "common/error.hpp"

namespace corbel::fields::json {

void Reader::fail(const std::string& message, std::size_t offset) const {
  // Callers pass an offset even when the values have none; without a text it is ignored, so they
  // need no check of their own.
  if (!text_) throw Error(message);
  const auto [line, column] = line_and_column(*text_, offset);
  throw Error(fmt::format("{} at line {} column {}", message, line, column));
}

void Reader::invalid_type(const Value& found, std::string_view expected) const {
  fail(fields::invalid_type(describe(found), expected), found.at);
}

void read_struct(const Reader& reader, const Value& value, const StructSpec& spec,
                 const std::function<void(std::size_t, const Value&)>& on_field) {
  const auto& fields = spec.fields;
  if (value.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (std::size_t m = 0; m < value.keys.size(); ++m) {
      const Member& member = value.keys[m];
      const std::size_t index = fields::field_index(fields, member.key);
      if (index == std::string_view::npos) continue;
      // Tested before the callback, so in {"id": "a", "id": 5} the second key is reported as a
      // duplicate and the 5 is never read. Unknown keys were skipped above and may repeat freely.
      if (seen[index]) {
        reader.fail(fields::duplicate_field(member.key), member.key_offset);
      }
      seen[index] = true;
      on_field(index, value.items[m]);
    }
    const std::size_t missing =
        fields::first_missing(fields, [&](std::size_t f) { return bool(seen[f]); });
    if (missing != std::string_view::npos) {
      reader.fail(fields::missing_field(fields[missing].name), value.end);
    }
    return;
  }
  if (value.is_array()) {
    // With three fields and two items, fields 0 and 1 are read, then fields[2].may_end_array
    // decides whether stopping there is allowed. Only the first absent field is asked.
    const std::size_t n = std::min(value.items.size(), fields.size());
    for (std::size_t f = 0; f < n; ++f) on_field(f, value.items[f]);
    if (value.items.size() < fields.size() && !fields[value.items.size()].may_end_array) {
      reader.fail(fields::invalid_length(value.items.size(), spec.expecting, fields.size()),
                  value.end);
    }
    // Surplus items are refused after the known ones are read, so a fault in an earlier item is
    // reported first.
    if (value.items.size() > fields.size()) {
      if (reader.from_text()) reader.fail("trailing characters", value.items[fields.size()].at);
      reader.fail(fields::too_many_elements(value.items.size()), value.end);
    }
    return;
  }
  reader.invalid_type(value, spec.expecting);
}

std::string read_string(const Reader& reader, const Value& value) {
  if (!value.is_string()) reader.invalid_type(value, "a string");
  return value.text;
}

std::optional<std::string> read_optional_string(const Reader& reader, const Value& value) {
  if (value.kind == Kind::Null) return std::nullopt;
  return read_string(reader, value);
}

bool read_bool(const Reader& reader, const Value& value) {
  if (value.kind != Kind::Boolean) reader.invalid_type(value, "a boolean");
  return value.boolean;
}

void read_sequence(const Reader& reader, const Value& value,
                   const std::function<void(const Value&)>& on_item) {
  if (!value.is_array()) reader.invalid_type(value, "a sequence");
  for (const Value& item : value.items) on_item(item);
}

void read_map(const Reader& reader, const Value& value,
              const std::function<void(const std::string&, const Value&)>& on_entry) {
  if (!value.is_object()) reader.invalid_type(value, "a map");
  for (std::size_t m = 0; m < value.keys.size(); ++m) on_entry(value.keys[m].key, value.items[m]);
}

std::size_t read_enum(const Reader& reader, const Value& value, std::string_view enum_name,
                      std::span<const std::string_view> names) {
  // The index returned is always below names.size(); read_field_value casts it straight to the
  // enumeration, so enumerators must be numbered from 0 in the order of the names.
  if (!value.is_string()) reader.invalid_type(value, enum_name);
  const std::size_t index = fields::name_index(value.text, names);
  if (index == std::string_view::npos) {
    reader.fail(fields::unknown_variant(value.text, names), value.at);
  }
  return index;
}

void read_tagged(const Reader& reader, const Value& value, std::span<const std::string_view> names,
                 std::string_view variant_kind,
                 const std::function<void(std::size_t, const Value&)>& on_variant) {
  if (value.is_string()) {
    if (fields::name_index(value.text, names) == std::string_view::npos) {
      reader.fail(fields::unknown_variant(value.text, names), value.at);
    }
    reader.fail(fields::invalid_type("unit variant", variant_kind), value.at);
  }
  // The empty check guards the keys[0] and items[0] accesses below.
  if (!value.is_object() || value.keys.empty()) reader.fail("expected value", value.at);
  const std::size_t index = fields::name_index(value.keys[0].key, names);
  if (index == std::string_view::npos) {
    reader.fail(fields::unknown_variant(value.keys[0].key, names), value.keys[0].key_offset);
  }
  on_variant(index, value.items[0]);
  // A second key, even a repeat of the first, is refused only after on_variant has run, so the
  // caller's output may already be changed when this throws.
  if (value.keys.size() > 1) reader.fail("expected value", value.keys[1].key_offset);
}

}  // namespace corbel::fields::json
