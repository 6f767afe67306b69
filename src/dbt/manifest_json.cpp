/*
 * Reads a dbt manifest in one streaming pass, keeping just the wanted fields and never building a
 * JSON tree. The parser calls a handler that holds a stack of open containers; the innermost one
 * decides which slot the next value fills. Scalars go into scratch records, which move into the
 * result when their container closes. Unknown keys are skipped with all they contain, while a
 * wrong type, a duplicate known field or a missing required one stops the parse, and the first
 * message is thrown as an Error.
 */
#include "dbt/manifest_json.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>

#include "common/error.hpp"
#include "common/text/json_quote.hpp"

namespace corbel::dbt {

namespace {

// What the next value is, as its container says.
enum class Slot : std::uint8_t {
  // A value to ignore; for a container this covers everything nested in it.
  Skip,
  Root,
  NodesMap,
  SourcesMap,
  ChildMap,
  Node,
  Source,
  Config,
  ChildIds,
  Fqn,
  ChildId,
  FqnItem,
  NodeUniqueId,
  NodeRelationName,
  NodeResourceType,
  NodeDatabase,
  NodeSchema,
  SourceRelationName,
  ConfigEnabled,
  ConfigMaterialized,
  // The document's "metadata" object, read loosely: only its schema version is taken, and a
  // value of any other shape is skipped without an error.
  Metadata,
  SchemaVersion,
};

// A field's position in its shape matters twice: it is its bit in `Frame::seen` and its index when
// the record is written as an array.
struct Field {
  std::string_view name;
  Slot slot;
  bool required;
};

struct RecordShape {
  std::string_view name;
  std::vector<Field> fields;
};

// Anything that is not one of the three named records gets the Config shape, so callers test
// `is_record` first.
const RecordShape& shape_of(Slot record) {
  static const RecordShape root{"struct DbtManifestJson",
                                {{"nodes", Slot::NodesMap, true},
                                 {"sources", Slot::SourcesMap, true},
                                 {"child_map", Slot::ChildMap, true}}};
  static const RecordShape node{"struct DbtManifestNode",
                                {{"unique_id", Slot::NodeUniqueId, true},
                                 {"relation_name", Slot::NodeRelationName, false},
                                 {"resource_type", Slot::NodeResourceType, true},
                                 {"config", Slot::Config, true},
                                 {"fqn", Slot::Fqn, true},
                                 {"database", Slot::NodeDatabase, true},
                                 {"schema", Slot::NodeSchema, true}}};
  static const RecordShape source{"struct DbtManifestSourceNode",
                                  {{"relation_name", Slot::SourceRelationName, false}}};
  static const RecordShape config{
      "struct Config",
      {{"enabled", Slot::ConfigEnabled, true}, {"materialized", Slot::ConfigMaterialized, true}}};
  switch (record) {
    case Slot::Root:
      return root;
    case Slot::Node:
      return node;
    case Slot::Source:
      return source;
    default:
      return config;
  }
}

bool is_record(Slot s) {
  return s == Slot::Root || s == Slot::Node || s == Slot::Source || s == Slot::Config;
}
bool is_map(Slot s) { return s == Slot::NodesMap || s == Slot::SourcesMap || s == Slot::ChildMap; }
bool is_list(Slot s) { return s == Slot::ChildIds || s == Slot::Fqn; }
// Loose slots never raise a type error: a value that does not fit is passed over.
bool is_loose(Slot s) { return s == Slot::Metadata || s == Slot::SchemaVersion; }

std::string_view expected_text(Slot s) {
  if (is_record(s)) return shape_of(s).name;
  if (is_map(s)) return "a map";
  if (is_list(s)) return "a sequence";
  if (s == Slot::ConfigEnabled) return "a boolean";
  return "a string";
}

struct Frame {
  Slot slot;  // what this container is (Skip for a skipped one)
  bool array = false;
  std::size_t count = 0;   // values seen so far (array form)
  Slot next = Slot::Skip;  // the slot of the value after the last key (object form)
  // One bit per field limits a shape to 32 fields; the largest here has 7.
  std::uint32_t seen = 0;  // record fields present, by position
  std::string label{};     // the key or position of the value being read in this container
};

// The callbacks that nlohmann's `sax_parse` expects. Returning false from one of them stops the
// parse, so every failure path ends in `fail`, which records the message and returns false.
class ManifestSax {
 public:
  using json = nlohmann::json;

  bool null() {
    return scalar([] { return std::string("null"); }, [&](Slot s) { return set_null(s); });
  }
  bool boolean(bool value) {
    return scalar([&] { return fmt::format("boolean `{}`", value); },
                  [&](Slot s) {
                    // `enabled` is the one field that takes a boolean; elsewhere the false
                    // returned here becomes a type error.
                    if (s != Slot::ConfigEnabled) return false;
                    config_.enabled = value;
                    return true;
                  });
  }
  bool number_integer(json::number_integer_t value) {
    return scalar([&] { return fmt::format("integer `{}`", value); }, [](Slot) { return false; });
  }
  bool number_unsigned(json::number_unsigned_t value) {
    return scalar([&] { return fmt::format("integer `{}`", value); }, [](Slot) { return false; });
  }
  bool number_float(json::number_float_t value, const json::string_t&) {
    return scalar([&] { return fmt::format("floating point `{}`", value); },
                  [](Slot) { return false; });
  }
  bool string(json::string_t& value) {
    // Checked before `next_slot`, because a skipped container has no slots to hand out.
    if (skipping()) return true;
    const Slot s = next_slot();
    if (!ok_) return false;
    // Storing comes before the loose test, unlike in `scalar`: the schema version is a loose slot,
    // yet its string must be kept.
    if (set_string(s, value)) return true;
    if (s == Slot::Skip || is_loose(s)) return true;
    return type_error("string " + text::json_quote(value), s);
  }
  bool binary(json::binary_t&) { return true; }

  bool start_object(std::size_t) { return start_container(false); }
  bool start_array(std::size_t) { return start_container(true); }

  bool key(json::string_t& key) {
    Frame& top = frames_.back();
    if (top.slot == Slot::Skip) return true;
    if (top.slot == Slot::Metadata) {
      top.label = key;
      // A repeated version key is no error here; the last string wins.
      top.next = key == "dbt_schema_version" ? Slot::SchemaVersion : Slot::Skip;
      return true;
    }
    if (is_map(top.slot)) {
      top.label = text::json_quote(key);
      // Kept until the entry closes, when it becomes the key in the result. The records inside an
      // entry hold no maps of their own, so nothing overwrites it in between.
      map_key_ = key;
      return true;
    }
    const RecordShape& shape = shape_of(top.slot);
    top.label = key;
    // Stays Skip when no field matches, which is how unknown keys are ignored, even repeated ones.
    top.next = Slot::Skip;
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      if (shape.fields[i].name != key) continue;
      const std::uint32_t bit = 1U << i;
      if ((top.seen & bit) != 0) {
        // The label already holds the duplicate key, so `where(1)` drops it and the path names the
        // record itself.
        return fail(fmt::format("duplicate field `{}` in {}{}", key, shape.name, where(1)));
      }
      top.seen |= bit;
      top.next = shape.fields[i].slot;
    }
    // Metadata is kept out of the root's shape, so it is neither required nor checked for
    // duplicates, and the array form has no place for it.
    if (top.slot == Slot::Root && key == "metadata") top.next = Slot::Metadata;
    return true;
  }

  bool end_object() { return end_container(); }
  bool end_array() { return end_container(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    return fail(error.what());
  }

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  DbtManifestJson take() { return std::move(result_); }

 private:
  bool skipping() const { return !frames_.empty() && frames_.back().slot == Slot::Skip; }

  // The slot of the value that starts now, in the innermost container.
  Slot next_slot() {
    if (frames_.empty()) return Slot::Root;
    Frame& top = frames_.back();
    if (is_map(top.slot)) {
      if (top.slot == Slot::NodesMap) return Slot::Node;
      if (top.slot == Slot::SourcesMap) return Slot::Source;
      return Slot::ChildIds;
    }
    if (is_list(top.slot)) {
      // Positions count from zero, so the third item is labelled "[2]".
      top.label = fmt::format("[{}]", top.count++);
      return top.slot == Slot::Fqn ? Slot::FqnItem : Slot::ChildId;
    }
    // Records may also be arrays with their fields in shape order: a config of [true, "view"]
    // fills `enabled`, then `materialized`.
    if (!top.array) return top.next;
    const RecordShape& shape = shape_of(top.slot);
    // A third element in a config array finds `count` at 2 with 2 fields, and the message says
    // "invalid length 3".
    if (top.count >= shape.fields.size()) {
      fail(fmt::format("invalid length {}, expected fewer elements in array for {}{}",
                       top.count + 1, shape.name, where(1)));
      return Slot::Skip;
    }
    top.label = shape.fields[top.count].name;
    top.seen |= 1U << top.count;
    return shape.fields[top.count++].slot;
  }

  // `describe` names the value for an error; it runs only when there is one.
  template <class Describe, class Set>
  bool scalar(Describe&& describe, Set&& set) {
    if (skipping()) return true;
    const Slot s = next_slot();
    // `next_slot` fails on an array with too many elements; its Skip must not be taken for an
    // ignorable value.
    if (!ok_) return false;
    if (s == Slot::Skip || is_loose(s)) return true;
    if (set(s)) return true;
    return type_error(describe(), s);
  }

  bool set_null(Slot s) {
    // Only the two relation names may be null. A null `database` in node m gives "invalid type:
    // null, expected a string at nodes."m".database".
    if (s == Slot::NodeRelationName) {
      node_.relation_name.reset();
      return true;
    }
    if (s == Slot::SourceRelationName) {
      source_.relation_name.reset();
      return true;
    }
    return false;
  }

  bool set_string(Slot s, json::string_t& value) {
    switch (s) {
      case Slot::NodeUniqueId:
        node_.unique_id = std::move(value);
        return true;
      case Slot::NodeRelationName:
        node_.relation_name = std::move(value);
        return true;
      case Slot::NodeResourceType:
        node_.resource_type = std::move(value);
        return true;
      case Slot::NodeDatabase:
        node_.database = std::move(value);
        return true;
      case Slot::NodeSchema:
        node_.schema = std::move(value);
        return true;
      case Slot::SourceRelationName:
        source_.relation_name = std::move(value);
        return true;
      case Slot::ConfigMaterialized:
        config_.materialized = std::move(value);
        return true;
      case Slot::FqnItem:
        // Each item overwrites the one before, so ["a", "b", "c"] leaves "c".
        node_.fqn_last = std::move(value);
        return true;
      case Slot::ChildId:
        children_.push_back(std::move(value));
        return true;
      case Slot::SchemaVersion:
        result_.schema_version = std::move(value);
        return true;
      default:
        return false;
    }
  }

  bool start_container(bool array) {
    if (skipping()) {
      // Even skipped containers get a frame, because `end_container` pops one for every closing
      // bracket.
      frames_.push_back({.slot = Slot::Skip});
      return true;
    }
    const Slot s = next_slot();
    if (!ok_) return false;
    // Of the loose slots only a metadata object is entered; a metadata array, or a schema version
    // that is a container, is skipped whole.
    if (s == Slot::Skip || (is_loose(s) && (array || s != Slot::Metadata))) {
      frames_.push_back({.slot = Slot::Skip});
      return true;
    }
    if (s == Slot::Metadata) {
      frames_.push_back({.slot = s});
      return true;
    }
    // Records accept both forms, maps only objects and lists only arrays.
    const bool fits = is_record(s) || (is_map(s) && !array) || (is_list(s) && array);
    if (!fits) return type_error(array ? "sequence" : "map", s);
    // The scratch values are reused from entry to entry, so they are emptied here; otherwise a
    // node without a `relation_name` would inherit the previous node's.
    switch (s) {
      case Slot::Node:
        node_ = {};
        break;
      case Slot::Source:
        source_ = {};
        break;
      case Slot::Config:
        config_ = {};
        break;
      case Slot::Fqn:
        node_.fqn_last.reset();
        break;
      case Slot::ChildIds:
        children_.clear();
        break;
      default:
        break;
    }
    frames_.push_back({.slot = s, .array = array});
    return true;
  }

  bool end_container() {
    // Popped before the checks, so that `where(0)` ends at this container's own label in its
    // parent.
    const Frame top = std::move(frames_.back());
    frames_.pop_back();
    if (top.slot == Slot::Skip) return true;
    if (is_record(top.slot)) {
      const RecordShape& shape = shape_of(top.slot);
      // Short arrays fail here only if the next field is required. An empty node array gives
      // "invalid length 0"; with one element the next field is the optional `relation_name`, so
      // the loop below reports `resource_type` as missing instead.
      if (top.array && top.count < shape.fields.size() && shape.fields[top.count].required) {
        return fail(fmt::format("invalid length {}, expected {} with {} elements{}", top.count,
                                shape.name, shape.fields.size(), where(0)));
      }
      for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        if (shape.fields[i].required && (top.seen & (1U << i)) == 0) {
          return fail(fmt::format("missing field `{}` in {}{}", shape.fields[i].name, shape.name,
                                  where(0)));
        }
      }
    }
    switch (top.slot) {
      case Slot::Node:
        // When a map repeats a key, the later entry replaces the earlier one.
        result_.nodes.insert_or_assign(map_key_, std::move(node_));
        break;
      case Slot::Source:
        result_.sources.insert_or_assign(map_key_, std::move(source_));
        break;
      case Slot::Config:
        // A config closes before the node around it, so it is in place when that node moves into
        // the result.
        node_.config = std::move(config_);
        break;
      case Slot::ChildIds:
        result_.child_map.insert_or_assign(map_key_, std::move(children_));
        children_ = {};
        break;
      default:
        break;
    }
    return true;
  }

  // " at <path>" of the value being read, leaving out the innermost `drop` containers' labels.
  std::string where(std::size_t drop) const {
    std::string path;
    const std::size_t n = frames_.size() >= drop ? frames_.size() - drop : 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& label = frames_[i].label;
      if (label.empty()) continue;
      // Positions attach without a dot: the labels nodes, "m", fqn and [2] give
      // `nodes."m".fqn[2]`.
      if (!path.empty() && !label.starts_with('[')) path += '.';
      path += label;
    }
    return path.empty() ? std::string() : " at " + path;
  }

  bool type_error(const std::string& found, Slot expected) {
    return fail(
        fmt::format("invalid type: {}, expected {}{}", found, expected_text(expected), where(0)));
  }

  bool fail(std::string message) {
    // The first failure is kept, since it is the one nearest the cause.
    if (ok_) {
      ok_ = false;
      error_ = std::move(message);
    }
    return false;
  }

  std::vector<Frame> frames_;
  DbtManifestJson result_;
  DbtManifestNode node_;
  DbtManifestSourceNode source_;
  DbtManifestConfig config_;
  std::vector<std::string> children_;
  std::string map_key_;
  bool ok_ = true;
  std::string error_;
};

}  // namespace

DbtManifestJson read_manifest_json(std::string_view text) {
  ManifestSax sax;
  const char* begin = text.data();
  const bool parsed = nlohmann::json::sax_parse(begin, begin + text.size(), &sax);
  // The fixed text covers a parse that stopped without a recorded message. Text left over after
  // the document also ends up here, as the parser reports it through `parse_error`.
  if (!parsed || !sax.ok()) throw Error(sax.ok() ? "invalid manifest json" : sax.error());
  return sax.take();
}

}  // namespace corbel::dbt
