#include "tableau/model/environment.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <tuple>
#include <vector>

#include "common/concurrency.hpp"
#include "common/error.hpp"
#include "common/fields/json_reader.hpp"
#include "common/fields/json_writer.hpp"
#include "core/model/cual_json.hpp"
#include "tableau/model/kind_table.hpp"
#include "tableau/model/record_json.hpp"

namespace corbel::tableau::model {
namespace {

using fields::json::Reader;
using fields::json::Value;
using nlohmann::ordered_json;

// Appends `text` as a JSON string, as the JSON library writes it: printable ASCII as it is, with
// quotes and backslashes escaped; texts with other bytes are left to the library itself.
void append_quoted(std::string& out, const std::string& text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
  });
  if (!plain) {
    out += ordered_json(text).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    return;
  }
  out += '"';
  std::size_t from = 0;
  for (std::size_t at = text.find_first_of("\"\\"); at != std::string::npos;
       at = text.find_first_of("\"\\", at + 1)) {
    out.append(text, from, at - from);
    out += '\\';
    out += text[at];
    from = at + 1;
  }
  out.append(text, from, std::string::npos);
  out += '"';
}

// Appends `value` as the JSON library's dump with an indent of 2 writes it, every line after the
// first indented by `indent` more spaces, without building the text on its own first.
void append_pretty(std::string& out, const ordered_json& value, std::size_t indent) {
  switch (value.type()) {
    case ordered_json::value_t::object:
    case ordered_json::value_t::array: {
      const bool object = value.is_object();
      if (value.empty()) {
        out += object ? "{}" : "[]";
        return;
      }
      out += object ? "{\n" : "[\n";
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (it != value.begin()) out += ",\n";
        out.append(indent + 2, ' ');
        if (object) {
          append_quoted(out, it.key());
          out += ": ";
        }
        append_pretty(out, it.value(), indent + 2);
      }
      out += '\n';
      out.append(indent, ' ');
      out += object ? '}' : ']';
      return;
    }
    case ordered_json::value_t::string:
      append_quoted(out, value.get_ref<const std::string&>());
      return;
    case ordered_json::value_t::null:
      out += "null";
      return;
    case ordered_json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    default:
      out += value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  }
}

// Appends one top-level map: its entries sorted by key, each record pretty-printed at its depth,
// so that no tree of the whole file is ever built.
template <class Entries, class KeyText, class RecordJson>
void append_map(std::string& out, std::string_view name, Entries entries, KeyText key_text,
                RecordJson record_json, bool last) {
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  out += "  \"";
  out += name;
  out += "\": ";
  if (entries.empty()) {
    out += "{}";
  } else {
    out += "{\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      out += "    ";
      append_quoted(out, key_text(entries[i]->first));
      out += ": ";
      append_pretty(out, record_json(entries[i]->second), 4);
      out += i + 1 < entries.size() ? ",\n" : "\n";
    }
    out += "  }";
  }
  out += last ? "\n" : ",\n";
}

template <class Map>
std::vector<const typename Map::value_type*> entries_of(const Map& map) {
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  return entries;
}

template <class Map>
void append_records(std::string& out, std::string_view name, const Map& map, bool last) {
  append_map(
      out, name, entries_of(map), [](const std::string& id) { return id; },
      [](const auto& record) { return fields::json::write_record(record); }, last);
}

// A key of "cual_id_map" is a cual's JSON form written as text.
core::model::cual::Cual read_cual_key(const Reader& reader, const std::string& key,
                                      std::size_t offset) {
  try {
    std::size_t consumed = 0;
    auto doc = fields::json::parse_text(key, true, &consumed);
    const std::string& text = *doc.text;
    if (text.find_first_not_of(" \t\n\r", consumed) != std::string::npos) {
      throw Error("trailing characters");
    }
    return read_cual(Reader(), doc.root);
  } catch (const Error& e) {
    // The fault is reported at the key's place in the file.
    std::string message = e.what();
    const auto at = message.rfind(" at line ");
    if (at != std::string::npos) message.resize(at);
    reader.fail(message, offset);
  }
}

}  // namespace

// The cual index: an object whose keys are cuals written as compact JSON text.
struct CualIdMapCodec {
  void read(const Reader& reader, const Value& value, Environment::CualIdMap& out) const {
    out.clear();
    fields::json::read_map(reader, value, [&](const std::string&, const Value&) {});
    for (std::size_t m = 0; m < value.keys.size(); ++m) {
      auto cual = read_cual_key(reader, value.keys[m].key, value.keys[m].key_offset);
      out.insert_or_assign(std::move(cual), fields::json::read_record<TableauAssetReference>(
                                                reader, value.items[m]));
    }
  }

  void append(std::string& out, std::string_view name, const Environment::CualIdMap& map,
              bool last) const {
    // A cual key is the cual's JSON form written as compact text.
    append_map(
        out, name, entries_of(map),
        [](const core::model::cual::Cual& cual) {
          ordered_json key;
          core::model::cual::to_json(key, cual);
          return key.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
        },
        [](const TableauAssetReference& r) { return fields::json::write_record(r); }, last);
  }
};

// The users, the groups, each kind's map under its collection name (in the kind table's order),
// then the cual index.
constexpr auto record_fields(std::type_identity<Environment>) {
  using E = Environment;
  using fields::field;
  return std::apply(
      [](const auto&... kind) {
        return fields::fields("struct Environment", field("users", &E::users),
                              field("groups", &E::groups), field(kind.row.plural, kind.records)...,
                              field("cual_id_map", &E::cual_id_map, CualIdMapCodec{}));
      },
      kKinds);
}

// The maps are written on their own, a few at a time, and joined in their fixed order.
constexpr std::size_t kSectionWriters = 4;

std::string write_environment(const Environment& e) {
  static constexpr const auto& table = fields::table_of<Environment>;
  std::vector<std::function<std::string()>> sections;
  sections.reserve(table.size);
  std::size_t index = 0;
  fields::for_each_field(table, [&](const auto& field) {
    const bool last = ++index == table.size;
    sections.emplace_back([&e, &field, last] {
      std::string out;
      if constexpr (std::is_same_v<std::decay_t<decltype(field.codec)>, fields::Plain>) {
        append_records(out, field.info.name, e.*field.member, last);
      } else {
        field.codec.append(out, field.info.name, e.*field.member, last);
      }
      return out;
    });
  });
  const auto texts = concurrency::run_bounded<std::string>(kSectionWriters, std::move(sections));
  std::size_t size = 3;
  for (const auto& text : texts) size += text.size();
  std::string out;
  out.reserve(size);
  out += "{\n";
  for (const auto& text : texts) out += text;
  out += "}";
  return out;
}

Environment read_environment(std::string text) {
  auto doc = fields::json::parse_text(std::move(text));
  return fields::json::read_record<Environment>(Reader(doc.text), doc.root);
}

}  // namespace corbel::tableau::model
