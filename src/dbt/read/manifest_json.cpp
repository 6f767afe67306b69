/*
 * Reads a dbt manifest in one streaming pass, keeping just the fields that the tables below list
 * and the schema version. The nlohmann parser calls `ManifestSax` for the keys and values it
 * meets, and a stack of frames tells which slot a value fills. Values gather in one scratch record
 * per kind; closing a container checks its fields and moves it into its parent or the result. A
 * handler that returns false stops the parse, and the first message recorded is what
 * `read_manifest_json` throws.
 */
#include "dbt/read/manifest_json.hpp"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "common/error.hpp"
#include "common/fields/fields.hpp"
#include "common/text/json_quote.hpp"

namespace corbel::dbt::read {

// The records' field tables; the reader below follows them while the document streams by.

// "fqn" is a list of which only the last item is kept.
struct LastItem {};

constexpr auto record_fields(std::type_identity<DbtManifestConfig>) {
  using C = DbtManifestConfig;
  return fields::fields("struct Config", fields::field("enabled", &C::enabled),
                        fields::optional_field("materialized", &C::materialized));
}

constexpr auto record_fields(std::type_identity<DbtManifestNode>) {
  using N = DbtManifestNode;
  using fields::field;
  // The order sets each field's position, which is its bit in `Frame::seen` and its place when a
  // node is written as an array. `unique_id` is 0 and `schema` is 6, so inserting a field in the
  // middle shifts the array form.
  return fields::fields("struct DbtManifestNode", field("unique_id", &N::unique_id),
                        fields::optional_field("relation_name", &N::relation_name),
                        field("resource_type", &N::resource_type), field("config", &N::config),
                        field("fqn", &N::fqn_last, LastItem{}),
                        fields::optional_field("database", &N::database),
                        field("schema", &N::schema));
}

constexpr auto record_fields(std::type_identity<DbtManifestSourceNode>) {
  return fields::fields(
      "struct DbtManifestSourceNode",
      fields::optional_field("relation_name", &DbtManifestSourceNode::relation_name));
}

constexpr auto record_fields(std::type_identity<DbtManifestJson>) {
  using J = DbtManifestJson;
  using fields::field;
  // `metadata` is not in this table, so `key` gives it its slot by name and a document without it
  // is still complete.
  return fields::fields("struct DbtManifestJson", field("nodes", &J::nodes),
                        field("sources", &J::sources), field("child_map", &J::child_map));
}

namespace {

// What the next value is, as its container says.
enum class Slot : std::uint8_t {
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
  // A text, null or boolean field of the innermost record: the one at its frame's `field`.
  Scalar,
  // The document's "metadata" object, read loosely: only its schema version is taken, and a
  // value of any other shape is skipped without an error.
  Metadata,
  SchemaVersion,
};

// The slot of a field's value, by its member and codec.
template <class Member, class Codec>
constexpr Slot slot_of() {
  // The codec is tested first because `fqn_last` is an optional text like `relation_name` and
  // would otherwise be taken for a `Scalar`. The other tests compare whole member types, so a new
  // field of one of those types would get the same slot.
  if constexpr (std::is_same_v<Codec, LastItem>) {
    return Slot::Fqn;
  } else if constexpr (std::is_same_v<Member, DbtManifestConfig>) {
    return Slot::Config;
  } else if constexpr (std::is_same_v<Member, decltype(DbtManifestJson::nodes)>) {
    return Slot::NodesMap;
  } else if constexpr (std::is_same_v<Member, decltype(DbtManifestJson::sources)>) {
    return Slot::SourcesMap;
  } else if constexpr (std::is_same_v<Member, decltype(DbtManifestJson::child_map)>) {
    return Slot::ChildMap;
  } else {
    return Slot::Scalar;
  }
}

// A record's field table without its type, so that run-time code can look fields up by name or
// position. `fields[i]` and `slots[i]` describe the same field, and both spans view the `kInfos`
// and `kSlots` constants, which live as long as the program.
struct RecordShape {
  std::string_view name;
  std::span<const fields::FieldInfo> fields;
  std::span<const Slot> slots;
};

template <class Record>
inline constexpr auto kInfos = fields::infos(fields::table_of<Record>);

template <class Record>
inline constexpr auto kSlots = std::apply(
    [](const auto&... f) {
      return std::array<Slot, sizeof...(f)>{slot_of<typename std::decay_t<decltype(f)>::member_type,
                                                    std::decay_t<decltype(f.codec)>>()...};
    },
    fields::table_of<Record>.fields);

template <class Record>
constexpr RecordShape shape_for() {
  return {fields::table_of<Record>.name, kInfos<Record>, kSlots<Record>};
}

const RecordShape& shape_of(Slot record) {
  static constexpr RecordShape root = shape_for<DbtManifestJson>();
  static constexpr RecordShape node = shape_for<DbtManifestNode>();
  static constexpr RecordShape source = shape_for<DbtManifestSourceNode>();
  static constexpr RecordShape config = shape_for<DbtManifestConfig>();
  switch (record) {
    case Slot::Root:
      return root;
    case Slot::Node:
      return node;
    case Slot::Source:
      return source;
    // `Config` shares the default, so a slot that is no record would get its shape; callers rule
    // those out first.
    default:
      return config;
  }
}

bool is_record(Slot s) {
  return s == Slot::Root || s == Slot::Node || s == Slot::Source || s == Slot::Config;
}
bool is_map(Slot s) { return s == Slot::NodesMap || s == Slot::SourcesMap || s == Slot::ChildMap; }
bool is_list(Slot s) { return s == Slot::ChildIds || s == Slot::Fqn; }
bool is_loose(Slot s) { return s == Slot::Metadata || s == Slot::SchemaVersion; }

// Sets a text, null or boolean member from a value of that kind; false when the member takes
// no such value.
template <class Member, class V>
bool assign(Member& member, V&& value) {
  using T = std::decay_t<V>;
  constexpr bool optional_text = std::is_same_v<Member, std::optional<std::string>>;
  // The pairing is settled at compile time, so the call compiles even for members such as the
  // maps, and a mismatch falls through to false with `value` not moved from.
  if constexpr (std::is_same_v<T, std::string>) {
    if constexpr (std::is_same_v<Member, std::string> || optional_text) {
      member = std::move(value);
      return true;
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    if constexpr (std::is_same_v<Member, bool>) {
      member = value;
      return true;
    }
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    // JSON null clears an optional text; for a boolean or a required text it is a mismatch.
    if constexpr (optional_text) {
      member.reset();
      return true;
    }
  }
  return false;
}

// What a field of a record expects, by its member's type.
template <class Record>
std::string_view scalar_expected(std::size_t index) {
  std::string_view out = "a string";
  fields::visit_field(fields::table_of<Record>, index, [&](const auto& f) {
    if constexpr (std::is_same_v<typename std::decay_t<decltype(f)>::member_type, bool>) {
      out = "a boolean";
    }
  });
  return out;
}

// One open container. The stack of them mirrors the nesting of the document, skipped parts
// included, so each end event pops exactly the frame its start pushed.
struct Frame {
  Slot slot;  // what this container is (Skip for a skipped one)
  bool array = false;
  std::size_t count = 0;   // values seen so far (array form)
  Slot next = Slot::Skip;  // the slot of the value after the last key (object form)
  // One bit per position, so a record can have at most 32 fields. A node without `relation_name`
  // (bit 1) and `database` (bit 5) ends at 127 - 2 - 32 = 93.
  std::uint32_t seen = 0;  // record fields present, by position
  std::size_t field = 0;   // the position of the record field being read (a Scalar slot)
  std::string label{};     // the key or position of the value being read in this container
};

// The parser's event handler. The value handlers first leave early inside a skipped part, then
// call `next_slot` exactly once, since that call advances array counts and labels, and then test
// `ok_`, because a failed `next_slot` also returns `Skip`.
class ManifestSax {
 public:
  using json = nlohmann::json;

  bool null() {
    return scalar([] { return std::string("null"); },
                  [&](Slot s) { return s == Slot::Scalar && set_field(nullptr); });
  }
  bool boolean(bool value) {
    return scalar([&] { return fmt::format("boolean `{}`", value); },
                  [&](Slot s) { return s == Slot::Scalar && set_field(value); });
  }
  // No kept field is a number, so a number passes only where the value is skipped or read loosely.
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
    if (skipping()) return true;
    const Slot s = next_slot();
    if (!ok_) return false;
    // The value is moved only when its slot takes it, so it is still whole for the message below.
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
      top.next = key == "dbt_schema_version" ? Slot::SchemaVersion : Slot::Skip;
      return true;
    }
    if (is_map(top.slot)) {
      top.label = text::json_quote(key);
      // Only map frames write `map_key_`, and no map that is kept sits inside another, so it still
      // holds the node's id after the node's nested objects have closed.
      map_key_ = key;
      return true;
    }
    const RecordShape& shape = shape_of(top.slot);
    top.label = key;
    // An unknown key keeps this `Skip`, so its whole value is passed over; without the reset it
    // would land in the slot of the key before.
    top.next = Slot::Skip;
    const std::size_t i = fields::field_index(shape.fields, key);
    if (i != std::string_view::npos) {
      const std::uint32_t bit = 1U << i;
      // A repeated record field is an error, unlike a repeated map key, whose later entry replaces
      // the earlier one. `where(1)` leaves out this key, so the path ends at the record.
      if ((top.seen & bit) != 0) {
        return fail(fmt::format("{} in {}{}", fields::duplicate_field(key), shape.name, where(1)));
      }
      top.seen |= bit;
      top.next = shape.slots[i];
      top.field = i;
    }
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
      top.label = fmt::format("[{}]", top.count++);
      return top.slot == Slot::Fqn ? Slot::FqnItem : Slot::ChildId;
    }
    if (!top.array) return top.next;
    const RecordShape& shape = shape_of(top.slot);
    // A node has seven fields, so an eighth element arrives with `count` 7 and is reported as 8.
    if (top.count >= shape.fields.size()) {
      fail(fmt::format("{} for {}{}", fields::too_many_elements(top.count + 1), shape.name,
                       where(1)));
      return Slot::Skip;
    }
    top.label = shape.fields[top.count].name;
    top.seen |= 1U << top.count;
    top.field = top.count;
    return shape.slots[top.count++];
  }

  // `describe` names the value for an error; it runs only when there is one.
  template <class Describe, class Set>
  bool scalar(Describe&& describe, Set&& set) {
    if (skipping()) return true;
    const Slot s = next_slot();
    if (!ok_) return false;
    if (s == Slot::Skip || is_loose(s)) return true;
    if (set(s)) return true;
    return type_error(describe(), s);
  }

  // Sets the field being read in the innermost record.
  template <class V>
  bool set_field(V&& value) {
    const Frame& top = frames_.back();
    switch (top.slot) {
      case Slot::Node:
        return set_member(node_, top.field, std::forward<V>(value));
      case Slot::Source:
        return set_member(source_, top.field, std::forward<V>(value));
      case Slot::Config:
        return set_member(config_, top.field, std::forward<V>(value));
      default:
        return false;
    }
  }

  template <class Record, class V>
  static bool set_member(Record& out, std::size_t index, V&& value) {
    bool done = false;
    fields::visit_field(fields::table_of<Record>, index, [&](const auto& f) {
      done = assign(out.*f.member, std::forward<V>(value));
    });
    return done;
  }

  bool set_string(Slot s, json::string_t& value) {
    switch (s) {
      case Slot::Scalar:
        return set_field(value);
      case Slot::FqnItem:
        // Each item overwrites the one before, so a list of "shop", "staging" and "orders" leaves
        // "orders".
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

  // What a value in slot `s` was expected to be, for an error.
  std::string_view expected_text(Slot s) const {
    if (is_record(s)) return shape_of(s).name;
    if (is_map(s)) return "a map";
    if (is_list(s)) return "a sequence";
    if (s != Slot::Scalar) return "a string";
    const Frame& top = frames_.back();
    switch (top.slot) {
      case Slot::Node:
        return scalar_expected<DbtManifestNode>(top.field);
      case Slot::Source:
        return scalar_expected<DbtManifestSourceNode>(top.field);
      default:
        return scalar_expected<DbtManifestConfig>(top.field);
    }
  }

  bool start_container(bool array) {
    if (skipping()) {
      // A skipped container still gets a frame, so that its end event does not pop an outer one.
      frames_.push_back({.slot = Slot::Skip});
      return true;
    }
    const Slot s = next_slot();
    if (!ok_) return false;
    // Loose slots never fail: metadata written as an array and a schema version that is a
    // container are skipped whole.
    if (s == Slot::Skip || (is_loose(s) && (array || s != Slot::Metadata))) {
      frames_.push_back({.slot = Slot::Skip});
      return true;
    }
    if (s == Slot::Metadata) {
      frames_.push_back({.slot = s});
      return true;
    }
    // A record may come as an object or as an array of its fields; maps must be objects and lists
    // must be arrays.
    const bool fits = is_record(s) || (is_map(s) && !array) || (is_list(s) && array);
    if (!fits) return type_error(array ? "sequence" : "map", s);
    // The scratch members are reused, so they are cleared here; otherwise an optional field absent
    // from this record could keep a value from the one before.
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
        // An empty list leaves this unset, and `name_for_node` then throws if it needs the item.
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
    // Popped before the checks, so `where(0)` ends at this container's own key in its parent.
    const Frame top = std::move(frames_.back());
    frames_.pop_back();
    if (top.slot == Slot::Skip) return true;
    if (is_record(top.slot)) {
      const RecordShape& shape = shape_of(top.slot);
      // An array may stop early only where the next field is optional: a node of two elements
      // fails because position 2, `resource_type`, is required, while a config holding just
      // `enabled` passes.
      if (top.array && top.count < shape.fields.size() && shape.fields[top.count].required) {
        return fail(fields::invalid_length(top.count, shape.name, shape.fields.size()) + where(0));
      }
      const std::size_t missing = fields::first_missing(
          shape.fields, [&](std::size_t i) { return (top.seen & (1U << i)) != 0; });
      if (missing != std::string_view::npos) {
        return fail(fmt::format("{} in {}{}", fields::missing_field(shape.fields[missing].name),
                                shape.name, where(0)));
      }
    }
    switch (top.slot) {
      case Slot::Node:
        result_.nodes.insert_or_assign(map_key_, std::move(node_));
        break;
      case Slot::Source:
        result_.sources.insert_or_assign(map_key_, std::move(source_));
        break;
      case Slot::Config:
        // A config closes while its node is still being read, so it goes into `node_`, not the
        // result.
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
    // A wrong `enabled` value gives a path like nodes."model.shop.orders".config.enabled, while an
    // index joins without a dot, as in fqn[2].
    std::string path;
    const std::size_t n = frames_.size() >= drop ? frames_.size() - drop : 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& label = frames_[i].label;
      if (label.empty()) continue;
      if (!path.empty() && !label.starts_with('[')) path += '.';
      path += label;
    }
    return path.empty() ? std::string() : " at " + path;
  }

  bool type_error(const std::string& found, Slot expected) {
    return fail(fields::invalid_type(found, expected_text(expected)) + where(0));
  }

  bool fail(std::string message) {
    // The first message stays, so a later failure cannot hide the cause; returning false makes the
    // parser stop.
    if (ok_) {
      ok_ = false;
      error_ = std::move(message);
    }
    return false;
  }

  std::vector<Frame> frames_;
  DbtManifestJson result_;
  // One scratch record per kind is enough, because no kind nests inside itself and skipped content
  // never reaches them.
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
  // Syntax errors arrive through `parse_error`, so the handler normally has the text; the fixed
  // message covers a false result with none recorded.
  if (!parsed || !sax.ok()) throw Error(sax.ok() ? "invalid manifest json" : sax.error());
  return sax.take();
}

}  // namespace corbel::dbt::read
