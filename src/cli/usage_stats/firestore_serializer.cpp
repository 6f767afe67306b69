/*
 * Turns an invocation into a Firestore document by appending JSON text to a single string. The
 * serialize overloads pick the form by type: records walk their field tables, and each field opens
 * an object into which its value writes one typed entry. Nothing checks the nesting, so each begin
 * call needs its matching end call in the right order. encode_document runs the whole path and
 * cuts off the outermost type name.
 */
#include "cli/usage_stats/firestore_serializer.hpp"

#include <nlohmann/json.hpp>
#include <type_traits>

#include "common/time.hpp"

namespace corbel::cli::usage_stats {

namespace {

// Has to equal what key("mapValue") writes, including the space after the colon, or
// to_firestore_document will not find the prefix.
constexpr std::string_view kMapValueKey = "\"mapValue\": ";

template <class F>
void field(FirestoreSerializer& s, std::string_view name, F&& write_value) {
  s.begin_field(name);
  write_value();
  s.end_field();
}

// The tests are for the exact types bool and std::uint64_t; a field of another type needs a
// serialize overload.
template <class T>
void write_value(FirestoreSerializer& s, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    s.write_bool(value);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    s.write_u64(value);
  } else {
    serialize(s, value);
  }
}

// The fields of a record with a field table, in table order.
template <class T>
void fields_of(FirestoreSerializer& s, const T& record) {
  fields::for_each_field(fields::table_of<T>, [&](const auto& f) {
    field(s, f.info.name, [&] { write_value(s, record.*f.member); });
  });
}

}  // namespace

void FirestoreSerializer::key(std::string_view name) {
  out_ += '"';
  out_ += name;
  out_ += "\": ";
}

// The last character written replaces a counter per nesting level: after an opener no comma is
// due, after the "}" of an earlier field one is. Braces inside a string value cannot mislead it,
// because the closing quote and the field's own brace follow them.
void FirestoreSerializer::comma_unless_after(char opener) {
  if (!out_.empty() && out_.back() != opener) out_ += ',';
}

void FirestoreSerializer::begin_map() {
  key("mapValue");
  out_ += '{';
  key("fields");
  out_ += '{';
}

// Closes the "fields" object and the "mapValue" object; the brace around a nested map belongs to
// end_field or end_element.
void FirestoreSerializer::end_map() { out_ += "}}"; }

void FirestoreSerializer::begin_field(std::string_view name) {
  comma_unless_after('{');
  key(name);
  out_ += '{';
}

void FirestoreSerializer::end_field() { out_ += '}'; }

void FirestoreSerializer::begin_list() {
  key("arrayValue");
  out_ += '{';
  key("values");
  out_ += '[';
}

void FirestoreSerializer::end_list() { out_ += "]}"; }

void FirestoreSerializer::begin_element() {
  comma_unless_after('[');
  out_ += '{';
}

void FirestoreSerializer::end_element() { out_ += '}'; }

void FirestoreSerializer::write_bool(bool value) {
  key("booleanValue");
  out_ += value ? "true" : "false";
}

// Firestore's JSON form carries 64-bit integers as strings, since many JSON readers lose precision
// above 2^53. The value 5 becomes "integerValue": "5".
void FirestoreSerializer::write_u64(std::uint64_t value) {
  key("integerValue");
  out_ += '"';
  out_ += std::to_string(value);
  out_ += '"';
}

void FirestoreSerializer::write_text(std::string_view value) {
  key(datetime::is_rfc3339_datetime(value) ? "timestampValue" : "stringValue");
  // Invalid UTF-8 is replaced by U+FFFD; with the library's default handler, dump would throw.
  out_ += nlohmann::json(std::string(value))
              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void FirestoreSerializer::write_null() {
  key("nullValue");
  out_ += "null";
}

void serialize(FirestoreSerializer& s, std::string_view text) { s.write_text(text); }

void serialize(FirestoreSerializer& s, const std::string& text) { s.write_text(text); }

// A missing text is written as an explicit null, so the field stays in the document.
void serialize(FirestoreSerializer& s, const std::optional<std::string>& text) {
  if (text) {
    s.write_text(*text);
  } else {
    s.write_null();
  }
}

void serialize(FirestoreSerializer& s, const std::vector<std::string>& texts) {
  s.begin_list();
  for (const auto& text : texts) {
    s.begin_element();
    s.write_text(text);
    s.end_element();
  }
  s.end_list();
}

void serialize(FirestoreSerializer& s, Platform platform) { s.write_text(platform_name(platform)); }

void serialize(FirestoreSerializer& s, RuntimeEnvironment environment) {
  s.write_text(environment_name(environment));
}

void serialize(FirestoreSerializer& s, NodeType node_type) {
  s.write_text(remove_or_modify_node_type_name(node_type));
}

void serialize(FirestoreSerializer& s, const UsageEvent& event) {
  s.begin_map();
  field(s, "name", [&] { s.write_text(event_name(event)); });
  std::visit(
      [&](const auto& kind) {
        // Decided at compile time for each kind of event: one without a field table is written
        // with its name alone and gets no "properties" field.
        if constexpr (fields::HasFields<std::decay_t<decltype(kind)>>) {
          field(s, "properties", [&] {
            s.begin_map();
            fields_of(s, kind);
            s.end_map();
          });
        }
      },
      event);
  s.end_map();
}

void serialize(FirestoreSerializer& s, const Invocation& invocation) {
  s.begin_map();
  fields_of(s, invocation);
  s.end_map();
}

std::string to_firestore_document(std::string_view text) {
  if (text.size() > 11 && text.starts_with(kMapValueKey)) {
    return std::string(text.substr(kMapValueKey.size()));
  }
  return std::string(text);
}

// The outermost map has no field around it, so the serializer's text starts with a bare key and
// becomes a JSON object only once that key is cut off.
std::string encode_document(const Invocation& invocation) {
  FirestoreSerializer s;
  serialize(s, invocation);
  return to_firestore_document(s.text());
}

}  // namespace corbel::cli::usage_stats
