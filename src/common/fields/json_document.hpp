#pragma once
// A JSON value tree that keeps what the record readers need and nlohmann's tree drops: every
// member of an object in text order (a key given twice appears twice) and, for values read from
// text, the offset at which each value was read, so that an error can name its line and column.
//
//   auto doc = parse_text(R"({"id": "u1", "id": "u2"})");
//   doc.root.members().size();  // 2
//
// Values that were parsed by nlohmann first (REST answers) are converted with from_json and carry
// no positions; a key then occurs once, with the last value the text gave.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corbel::fields::json {

enum class Kind : std::uint8_t { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };

struct Value;

struct Member {
  std::string key{};
  std::size_t key_offset = 0;  // offset just after the key's closing quote
};

struct Value {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double real = 0;
  // The text of a string; for a floating-point number, its text as written.
  std::string text{};
  // Array items, or the values of an object's members (same index as `keys`).
  std::vector<Value> items{};
  std::vector<Member> keys{};
  // Offset just after the value's first token ("{", "[", or the whole scalar) and just after
  // its last one; zero when the value carries no positions.
  std::size_t at = 0;
  std::size_t end = 0;

  bool is_object() const { return kind == Kind::Object; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_string() const { return kind == Kind::String; }
};

// A parsed text: the tree and the text its offsets refer to.
struct Document {
  Value root{};
  std::shared_ptr<const std::string> text{};
};

// Parses one JSON value from `text`. A syntax error throws corbel::Error naming its line and
// column, and so do arrays and objects nested deeper than text::kMaxJsonDepth. With
// `allow_trailing`, parsing stops after the value and `*consumed` receives the offset reached, so
// the caller can judge what follows.
Document parse_text(std::string text, bool allow_trailing = false, std::size_t* consumed = nullptr);

// The tree of an already parsed value, without positions.
Value from_json(const nlohmann::json& value);
Value from_json(const nlohmann::ordered_json& value);

// How an error message describes a value that had the wrong kind: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string describe(const Value& value);

// Line and column (both counted from 1; the column is the number of bytes read on that line) of
// the byte offset `offset` of `text`.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset);

}  // namespace corbel::fields::json
