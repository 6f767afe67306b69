#pragma once
// The YAML node tree: every node carries its kind, its position in the text it was read from and,
// for scalars, its text. Plain scalars are resolved to null, boolean, integer or float by the
// core schema; quoted and block scalars are always strings.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corbel::yaml {

// A position in a text: byte offset from the start, line and column (both counted from 0, the
// column in bytes).
struct Mark {
  std::size_t offset = 0;
  std::size_t line = 0;
  std::size_t column = 0;
  bool operator==(const Mark&) const = default;
};

enum class NodeKind { Null, Bool, Int, Float, String, Sequence, Map, Alias };

struct MapEntry;

class Node {
 public:
  // A null node at position 0.
  Node() = default;

  static Node null(Mark mark = {});
  static Node boolean(bool value, Mark mark = {});
  static Node integer(std::int64_t value, Mark mark = {});
  static Node floating(double value, Mark mark = {});
  static Node string(std::string text, Mark mark = {});
  // A scalar given by its text and whether it was written plain (unquoted, not a block scalar);
  // plain text is resolved to its kind.
  static Node scalar(std::string text, bool plain, Mark mark = {});
  static Node sequence(Mark mark = {});
  static Node map(Mark mark = {});
  // An alias of `target` (the anchored node it refers to).
  static Node alias(std::shared_ptr<const Node> target, Mark mark = {});

  NodeKind kind() const { return kind_; }
  const Mark& mark() const { return mark_; }
  void set_mark(Mark mark) { mark_ = mark; }

  bool is_null() const { return kind_ == NodeKind::Null; }
  bool is_string() const { return kind_ == NodeKind::String; }
  bool is_scalar() const;
  bool is_sequence() const { return kind_ == NodeKind::Sequence; }
  bool is_map() const { return kind_ == NodeKind::Map; }
  bool is_alias() const { return kind_ == NodeKind::Alias; }

  // The text of a scalar as read (for a string, the string itself).
  const std::string& text() const { return text_; }
  // The value of a boolean node.
  bool bool_value() const { return text_ == "true" || text_ == "True" || text_ == "TRUE"; }
  // The value of an integer node when it fits the type.
  std::optional<std::int64_t> int_value() const;
  std::optional<std::uint64_t> uint_value() const;
  // The value of a float node (or of an integer node, converted).
  double float_value() const;

  // Items of a sequence, in document order.
  const std::vector<Node>& items() const { return items_; }
  std::vector<Node>& items() { return items_; }
  // Entries of a mapping, in document order (repeated keys included).
  const std::vector<MapEntry>& entries() const { return entries_; }
  std::vector<MapEntry>& entries() { return entries_; }

  // The anchored node an alias refers to.
  const Node& alias_target() const { return *target_; }
  // This node, or for an alias the node it refers to (followed repeatedly).
  const Node& resolved() const;

  // Appends an item to a sequence.
  Node& push(Node item);
  // Appends an entry to a mapping; the key becomes a string node.
  Node& add(std::string key, Node value);
  Node& add(Node key, Node value);

  // The value of the first entry whose key is the string `key`, or nullptr (also for non-maps).
  const Node* find(std::string_view key) const;

  // Structural equality (kinds, texts, children); positions are ignored.
  bool operator==(const Node& other) const;

 private:
  NodeKind kind_ = NodeKind::Null;
  Mark mark_;
  std::string text_;
  std::vector<Node> items_;
  std::vector<MapEntry> entries_;
  std::shared_ptr<const Node> target_;
};

struct MapEntry {
  Node key;
  Node value;
  bool operator==(const MapEntry&) const = default;
};

// The kind a plain scalar with this text resolves to (Null, Bool, Int, Float or String).
NodeKind resolve_plain_scalar(std::string_view text);

// What a node is, in the words of an invalid-type error: "unit value", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"abc\"", "sequence", "map" or "anchor".
std::string describe_found(const Node& node);

}  // namespace corbel::yaml
