/*
 * Converts an environment to JSON text and back. Writing sorts the entries of each map, so their
 * order in the file does not depend on how the map iterates. Reading parses the text into a tree
 * and fills one member per section, chosen by the section's position in a field table. The locator
 * index needs its own path both ways, because its keys are structures: each is written as JSON
 * text inside an object key and parsed again on loading.
 */
#include "tableau/env/environment.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "common/error.hpp"
#include "tableau/env/record_json.hpp"
#include "tableau/json/record_reader.hpp"

namespace corbel::tableau {
namespace {

using json_tree::FieldSpec;
using json_tree::Reader;
using json_tree::Value;
using nlohmann::ordered_json;

template <class Map>
ordered_json write_records(const Map& map) {
  // Pointers are sorted instead of the records, which avoids copying them; they stay valid because
  // the map is not changed here.
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  // An ordered_json object keeps insertion order, so the sorted order reaches the output.
  ordered_json out = ordered_json::object();
  for (const auto* entry : entries) out[entry->first] = env_json::write(entry->second);
  return out;
}

ordered_json write_cual_id_map(const Environment::CualIdMap& map) {
  std::vector<const Environment::CualIdMap::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  // The order is that of the locators' own comparison, not of the key texts made below.
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  ordered_json out = ordered_json::object();
  for (const auto* entry : entries) {
    ordered_json key;
    core::cual::to_json(key, entry->first);
    // The compact form puts the locator on one line, and the outer dump then escapes its quotes: a
    // form such as {"a":1} appears in the file as "{\"a\":1}". Invalid UTF-8 is replaced, where
    // the default handler would throw.
    out[key.dump(-1, ' ', false, ordered_json::error_handler_t::replace)] =
        env_json::write(entry->second);
  }
  return out;
}

template <class Map, class ReadRecord>
Map read_records(const Reader& reader, const Value& value, ReadRecord read_record) {
  Map out;
  json_tree::read_map(reader, value, [&](const std::string& key, const Value& record) {
    // A key repeated within one map keeps its last entry.
    out.insert_or_assign(key, read_record(reader, record));
  });
  return out;
}

// A key of "cual_id_map" is a locator's JSON form written as text.
core::cual::Cual read_cual_key(const Reader& reader, const std::string& key, std::size_t offset) {
  try {
    std::size_t consumed = 0;
    auto doc = json_tree::parse_text(key, true, &consumed);
    const std::string& text = *doc.text;
    // `consumed` is where the JSON value ended, and only whitespace may follow it: a trailing
    // space passes, while a trailing `x` is refused.
    if (text.find_first_not_of(" \t\n\r", consumed) != std::string::npos) {
      throw Error("trailing characters");
    }
    // The reader is a default one because positions inside the key's text are not positions in the
    // file; the handler below supplies the place.
    return env_json::read_cual(Reader(), doc.root);
  } catch (const Error& e) {
    // The fault is reported at the key's place in the file.
    std::string message = e.what();
    const auto at = message.rfind(" at line ");
    if (at != std::string::npos) message.resize(at);
    // This call must throw, since the function has no value to return after it.
    reader.fail(message, offset);
  }
}

}  // namespace

std::string write_environment(const Environment& e) {
  ordered_json out = ordered_json::object();
  // The section names must match those in read_environment's field table, so a renamed section has
  // to change in both places.
  out["users"] = write_records(e.users);
  out["groups"] = write_records(e.groups);
  out["projects"] = write_records(e.projects);
  out["datasources"] = write_records(e.datasources);
  out["flows"] = write_records(e.flows);
  out["lenses"] = write_records(e.lenses);
  out["metrics"] = write_records(e.metrics);
  out["views"] = write_records(e.views);
  out["workbooks"] = write_records(e.workbooks);
  out["cual_id_map"] = write_cual_id_map(e.cual_id_map);
  // Invalid UTF-8 in a name is replaced here too, so it cannot make the dump throw.
  return out.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

Environment read_environment(std::string text) {
  // The position of a name is what the switch below works with: "users" is 0, "workbooks" is 8 and
  // "cual_id_map", at 9, falls to the default. A name inserted in the middle shifts the later
  // cases.
  static constexpr std::array<FieldSpec, 10> kFields = {{{"users"},
                                                         {"groups"},
                                                         {"projects"},
                                                         {"datasources"},
                                                         {"flows"},
                                                         {"lenses"},
                                                         {"metrics"},
                                                         {"views"},
                                                         {"workbooks"},
                                                         {"cual_id_map"}}};
  auto doc = json_tree::parse_text(std::move(text));
  const Reader r(doc.text);
  Environment e;
  json_tree::read_struct(
      r, doc.root, json_tree::StructSpec{.expecting = "struct Environment", .fields = kFields},
      [&](std::size_t i, const Value& f) {
        using namespace env_json;
        switch (i) {
          case 0:
            e.users = read_records<decltype(e.users)>(r, f, read_user);
            break;
          case 1:
            e.groups = read_records<decltype(e.groups)>(r, f, read_group);
            break;
          case 2:
            e.projects = read_records<decltype(e.projects)>(r, f, read_project);
            break;
          case 3:
            e.datasources = read_records<decltype(e.datasources)>(r, f, read_datasource);
            break;
          case 4:
            e.flows = read_records<decltype(e.flows)>(r, f, read_flow);
            break;
          case 5:
            e.lenses = read_records<decltype(e.lenses)>(r, f, read_lens);
            break;
          case 6:
            e.metrics = read_records<decltype(e.metrics)>(r, f, read_metric);
            break;
          case 7:
            e.views = read_records<decltype(e.views)>(r, f, read_view);
            break;
          case 8:
            e.workbooks = read_records<decltype(e.workbooks)>(r, f, read_workbook);
            break;
          default:
            e.cual_id_map.clear();
            // The callback discards the entries, because it is not given the key's offset, which
            // read_cual_key needs to report a fault. The loop below goes through keys and items by
            // index instead.
            json_tree::read_map(r, f, [&](const std::string&, const Value&) {});
            for (std::size_t m = 0; m < f.keys.size(); ++m) {
              auto cual = read_cual_key(r, f.keys[m].key, f.keys[m].key_offset);
              // Entries are matched as parsed locators, so two keys that differ only in JSON
              // spacing count as one, and the later reference replaces the earlier.
              e.cual_id_map.insert_or_assign(std::move(cual), read_asset_reference(r, f.items[m]));
            }
        }
      });
  return e;
}

}  // namespace corbel::tableau
